#!/usr/bin/env bash
# The X server killed under the window, on each of its paths: while the carousel runs, and while
# a save is held at its fsync (hold_fsync preloaded). Each time the program ends within 1 s as a
# hang-up ends it (status 129), with nothing on stdout and no CPU left burning; the held save's
# file is whole (the bytes an undisturbed run saves with the same keys) or absent, and no
# temporary file is left.
#   dead_display_test.sh PATH-TO-telvo-appgen PATH-TO-hold_fsync.so
program=$(realpath "$1")
hold=$(realpath "$2")
for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed (Debian xvfb, xdotool): the dead display's runs are skipped"
        exit 77
    fi
done
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
path=
fail() {
    echo "FAIL ($path path): $*" >&2
    exit 1
}

# A home of its own (Mesa's shader cache, the D-Bus session SDL may start on the display).
. "$(dirname "$(realpath "$0")")/../support/own_home.sh"
own_home "$work"
. "$(dirname "$(realpath "$0")")/../support/xvfb.sh"
start_display() { start_xvfb "$work" 1280x1024x24 || fail "Xvfb did not start"; }
keys() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key --delay 40 "$@"; }
type_text() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool type --delay 60 "$@"; }
# Starts the program in a fresh directory ($run) and takes it to the carousel.
start() {
    run=$work/run-$1
    shift
    mkdir -p "$run"
    (cd "$run" && exec env TELVO_WINDOW_PATH="$path" "$@" "$program" --window >"$run.out" 2>"$run.err") &
    app_pid=$!
    window=
    for _ in $(seq 100); do
        window=$(xdotool search --name "^telvo-appgen$" 2>/dev/null | head -1)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window: $(cat "$run.err")"
    sleep 5
    keys space
    sleep 9
}
# The Artist form with "Hi" typed, then through its fields and yes to the save.
save_application() {
    keys Right
    sleep 1
    keys Return
    sleep 1.5
    type_text "Hi"
    keys --repeat 60 Return
    sleep 1
    type_text "y"
}
# Kills the X server; then (after `release`, when given) the program must end within 1 s.
kill_display_and_expect_hang_up() {
    kill -9 "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
    if [ -n "$1" ]; then
        sleep 0.5
        touch "$1"
    fi
    local begin now
    begin=$(date +%s%N)
    while kill -0 "$app_pid" 2>/dev/null; do
        now=$(date +%s%N)
        if [ $(((now - begin) / 1000000)) -gt 1000 ]; then
            local ticks
            ticks=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
            sleep 1
            fail "still running 1 s after the display went ($((($(awk '{print $14 + $15}' "/proc/$app_pid/stat") - ticks))) ticks of CPU in the next second)"
        fi
        sleep 0.02
    done
    wait "$app_pid"
    local status=$?
    app_pid=
    [ "$status" = 129 ] || fail "ended with status $status, not 129 (as a hang-up): $(cat "$run.err")"
    [ -s "$run.out" ] && fail "wrote on stdout: $(cat "$run.out")"
    return 0
}

for path in framebuffer renderer; do
    # The carousel running.
    start_display
    start carousel
    kill_display_and_expect_hang_up ""

    # An undisturbed save with the same keys: the bytes a whole file holds.
    start_display
    start reference
    save_application
    for _ in $(seq 50); do [ -s "$run/Hi-Artist.app" ] && break; sleep 0.1; done
    [ -s "$run/Hi-Artist.app" ] || fail "the undisturbed run saved nothing"
    reference=$run/Hi-Artist.app
    kill -9 "$app_pid"
    wait "$app_pid" 2>/dev/null
    app_pid=

    # The same save held at its fsync while the display goes.
    start held env LD_PRELOAD="$hold" TELVO_HOLD_FSYNC="$work/fsync"
    save_application
    for _ in $(seq 100); do [ -e "$work/fsync.held" ] && break; sleep 0.1; done
    [ -e "$work/fsync.held" ] || fail "the save never reached its fsync"
    kill_display_and_expect_hang_up "$work/fsync.release"
    rm -f "$work/fsync.held" "$work/fsync.release"
    if [ -e "$run/Hi-Artist.app" ]; then
        cmp -s "$reference" "$run/Hi-Artist.app" || fail "the held save's file is not whole"
    fi
    left=$(ls -A "$run" | grep -v '^Hi-Artist.app$')
    [ -z "$left" ] && echo "ok: the $path path (held save: $(ls "$run"))" || fail "files left: $left"
    rm -rf "$work"/run-*
done
echo "PASS"
