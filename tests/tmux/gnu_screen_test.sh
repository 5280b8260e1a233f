#!/bin/bash
# GNU screen without an alternate screen (altscreen off, its stock setting): after the program
# ends, none of its art is left on the screen and the sign-off stands whole on a row of its own.
program=$1
if [ -z "$program" ] || [ ! -x "$program" ]; then
    echo "usage: $0 PATH-TO-telvo-appgen" >&2
    exit 2
fi
program=$(realpath "$program")
if ! command -v screen >/dev/null 2>&1; then
    echo "GNU screen is not installed (Debian screen): the run without an alternate screen is skipped"
    exit 77
fi
export LC_ALL=C.UTF-8
work=$(mktemp -d)
session="telvo-test-$$-$RANDOM"
export SCREENDIR="$work/sockets"
mkdir -m 700 "$SCREENDIR"
cleanup() {
    screen -S "$session" -X quit >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- screen:" >&2
    cat "$work/hardcopy" >&2 2>/dev/null
    exit 1
}
cat > "$work/screenrc" <<RC
altscreen off
startup_message off
defutf8 on
term screen-256color
RC
hardcopy() {
    rm -f "$work/hardcopy"
    screen -S "$session" -X hardcopy "$work/hardcopy"
    for _ in $(seq 50); do [ -s "$work/hardcopy" ] && break; sleep 0.1; done
}
wait_for_text() {
    local text=$1 seconds=$2 deadline=$((SECONDS + $2))
    while [ "$SECONDS" -le "$deadline" ]; do
        hardcopy
        grep -qF -- "$text" "$work/hardcopy" 2>/dev/null && return 0
        sleep 0.2
    done
    fail "no \"$text\" after ${seconds}s"
}
keys() { screen -S "$session" -X stuff "$1"; }

# A shell first, so that the screen outlives the program and can be read after its end.
cd "$work" || exit 1
env -i PATH="$PATH" HOME="$work" SCREENDIR="$SCREENDIR" LC_ALL=C.UTF-8 \
    screen -c "$work/screenrc" -S "$session" -D -m bash --norc --noprofile &
for _ in $(seq 100); do screen -S "$session" -Q select . >/dev/null 2>&1 && break; sleep 0.1; done
# A detached screen has no display to size: the window's terminal is set to 80 x 25 itself.
keys "PS1='$ '; stty cols 80 rows 25; clear; $program; echo ended-\$?\n"
wait_for_text "Press any key to continue" 30
keys " "
wait_for_text "Exit Application" 30
# Keys typed in the last second of the start-up are discarded: Enter until the exit screen has
# taken one, then a key to end its wait.
for _ in $(seq 20); do
    keys "\r"
    sleep 0.5
    hardcopy
    grep -qF "Exit Application" "$work/hardcopy" || break
done
keys "x"
wait_for_text "ended-0" 30
hardcopy
# The hardcopy is not UTF-8: the sign-off's one non-ASCII glyph is matched as any few bytes.
LC_ALL=C grep -qE '^Programmed by Sir Quimby .{1,3} TeLVO 3e3 *$' "$work/hardcopy" ||
    fail "the sign-off does not stand whole on a row of its own"
# Everything else on the screen is the shell's: blank, the status line, the prompt.
left=$(LC_ALL=C grep -vE '^ *$|^Programmed by Sir Quimby .{1,3} TeLVO 3e3 *$|^ended-0 *$|^\$ *$' "$work/hardcopy")
[ -z "$left" ] || fail "the program's screen was left behind: $left"
echo "PASS"
