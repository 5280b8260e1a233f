#!/usr/bin/env bash
# An X protocol error that reaches the window during its close (a request about a window already
# gone) leaves the end as it was asked for, on each of the window's paths: status 0 and nothing on
# stderr, not Xlib's exit with status 1 from within SDL's close, nor a crash in a second close.
#   x_error_test.sh PATH-TO-x_error_close [PATH...]   (the paths: framebuffer renderer unless given)
program=$(realpath "$1")
shift
paths=${*:-framebuffer renderer}
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
    echo "Xvfb or xdotool is not installed (Debian xvfb, xdotool): the X error's run is skipped"
    exit 77
fi
work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$(realpath "$0")")/../support/own_home.sh"
own_home "$work"
. "$(dirname "$(realpath "$0")")/../support/xvfb.sh"
start_xvfb "$work" 1024x768x24 || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
for path in $paths; do
    TELVO_WINDOW_PATH=$path timeout 30 "$program" >"$work/out.txt" 2>"$work/err.txt"
    status=$?
    if [ "$status" != 0 ]; then
        echo "FAIL ($path path): the end with an X error pending gave status $status, not 0: $(cat "$work/err.txt")" >&2
        exit 1
    fi
    if grep -q "X Error" "$work/err.txt"; then
        echo "FAIL ($path path): the X error was not the host's to handle: $(cat "$work/err.txt")" >&2
        exit 1
    fi
    echo "ok: the $path path ends with status 0 past an X error"
done
