#!/bin/bash
# The window asked for where there is no display (a plain ssh session: no DISPLAY, no
# WAYLAND_DISPLAY, no SDL_VIDEODRIVER): one line on stderr and status 2, at once, never a program
# left running in a window nobody sees.
set -u
program=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 "$program" --window </dev/null >/dev/null 2>"$err"
status=$?
fail=0
if [ "$status" -eq 124 ]; then
    echo "FAIL: still running after 20 s"; fail=1
elif [ "$status" -ne 2 ]; then
    echo "FAIL: status $status, not 2"; fail=1
fi
lines=$(wc -l <"$err")
if [ "$lines" -ne 1 ]; then
    echo "FAIL: $lines lines on stderr, not one:"; cat "$err"; fail=1
elif ! grep -q '^telvo-appgen: cannot open a window: ' "$err"; then
    echo "FAIL: stderr does not say why:"; cat "$err"; fail=1
fi
[ "$fail" -eq 0 ] && echo "ok: $(cat "$err")"
exit "$fail"
