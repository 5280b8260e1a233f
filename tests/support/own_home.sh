# Sourced by the test scripts that start programs which keep files in a home directory (terminal
# emulators, D-Bus, a window manager, Mesa's shader cache, the browser, npm): HOME and the XDG
# directories are made under the test's own folder, so nothing is written to the user's home.
#   own_home DIR
own_home() {
    export HOME=$1/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
    export XDG_STATE_HOME=$HOME/.local/state XDG_RUNTIME_DIR=$1/runtime
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$HOME" "$XDG_RUNTIME_DIR"
}
