#!/usr/bin/env bash
# The program in one real terminal emulator under Xvfb, with the emulator's own default TERM and
# environment: started, a key past the splash, the carousel, Right, Enter into a form, text
# typed, Escape, Exit. Screenshots of the splash after its fade, the carousel and the form are
# checked by colour (the VGA's exactly where the terminal has 24-bit colour or is drawn through
# its palette, their nearest of the 256 otherwise); st's stderr holds no complaint about our
# sequences; the terminal's palette and cursor colour after the program are what they were.
#   emulator_test.sh EMULATOR PATH-TO-telvo-appgen
emulator=$1
program=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
for tool in Xvfb xdotool import convert python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed (Debian xvfb, xdotool, imagemagick, python3): the $emulator run is skipped"
        exit 77
    fi
done
binary=$emulator
[ "$emulator" = st ] && binary=stterm
if ! command -v "$binary" >/dev/null 2>&1; then
    echo "$emulator is not installed: its run is skipped"
    exit 77
fi
work=$(mktemp -d)
xvfb_pid=
emulator_pid=
cleanup() {
    [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL ($emulator): $*" >&2
    [ -f "$work/emulator.err" ] && { echo "--- emulator stderr:" >&2; tail -5 "$work/emulator.err" >&2; }
    exit 1
}

# Emulators run side by side: each from its own number, taken by Xvfb's lock.
display=$((100 + $$ % 400))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start"

# What runs in the terminal: the palette asked before and after the program, its status kept.
cat >"$work/run.sh" <<SCRIPT
cd "$work"
python3 "$here/ask_terminal.py" "$work/before.txt"
"$program" 2>"$work/program.err"
echo \$? >"$work/status"
python3 "$here/ask_terminal.py" "$work/after.txt"
touch "$work/done"
sleep 30
SCRIPT
# kitty and alacritty draw with OpenGL: Mesa's software renderer stands in for a GPU.
export LIBGL_ALWAYS_SOFTWARE=1
unset COLORTERM TERM_PROGRAM VTE_VERSION XTERM_VERSION KITTY_WINDOW_ID MLTERM TMUX STY
# Each emulator in its own defaults, only made large enough for the 80 x 25 screen.
case $emulator in
xterm) xterm -geometry 82x27 -e bash "$work/run.sh" ;;
st) stterm -g 82x27 -e bash "$work/run.sh" ;;
urxvt) urxvt -geometry 82x27 -e bash "$work/run.sh" ;;
mlterm) mlterm -g 82x27 -e bash "$work/run.sh" ;;
kitty) kitty -o initial_window_width=82c -o initial_window_height=27c bash "$work/run.sh" ;;
alacritty) alacritty -o window.dimensions.columns=82 -o window.dimensions.lines=27 -e bash "$work/run.sh" ;;
xfce4-terminal) xfce4-terminal --disable-server --geometry 82x27 -x bash "$work/run.sh" ;;
*) fail "no way known to start $emulator" ;;
esac >"$work/emulator.out" 2>"$work/emulator.err" &
emulator_pid=$!
for _ in $(seq 150); do
    [ -s "$work/before.txt" ] && break
    if ! kill -0 "$emulator_pid" 2>/dev/null; then
        echo "$emulator could not start here (no display driver for it?): its run is skipped"
        tail -3 "$work/emulator.err"
        exit 77
    fi
    sleep 0.1
done
[ -s "$work/before.txt" ] || { echo "$emulator started nothing within 15 s: its run is skipped"; exit 77; }
# No window manager: the keyboard's focus follows the pointer, put over the emulator's window.
xdotool mousemove 300 200
shot() { import -window root "png:$work/$1.png" 2>/dev/null || fail "import could not take a picture"; }
keys() { xdotool key --delay 80 "$@"; }

# Which colours to expect: 24-bit or the palette (exact), else the nearest of the 256.
mode=exact
case $emulator in
st | urxvt) mode=exact ;;  # drawn through their palette (OSC 4), which both answer
esac

sleep 6  # the splash, faded in
shot splash
python3 "$here/colours_check.py" "$work/splash.png" "$mode" 3 || fail "the splash's colours"
keys space
sleep 9  # the carousel's entrance
shot carousel
python3 "$here/colours_check.py" "$work/carousel.png" "$mode" 3 || fail "the carousel's colours"
keys Right
sleep 1
keys Return
sleep 1.5
shot form
python3 "$here/colours_check.py" "$work/form.png" "$mode" 2 || fail "the form's colours"
xdotool type --delay 80 "Hi"
sleep 0.5
shot typed
cmp -s "$work/form.png" "$work/typed.png" && fail "the typed text did not change the screen"
keys Escape
sleep 1
keys Left
sleep 1.5
keys Return
sleep 2
keys space
for _ in $(seq 100); do [ -e "$work/done" ] && break; sleep 0.1; done
[ -e "$work/done" ] || fail "the program did not end"
[ "$(cat "$work/status")" = 0 ] || fail "the program ended with status $(cat "$work/status"): $(cat "$work/program.err")"
if grep -i "erresc\|unknown" "$work/emulator.err"; then fail "the emulator complained of our sequences"; fi
if ! cmp -s "$work/before.txt" "$work/after.txt"; then
    diff "$work/before.txt" "$work/after.txt"
    fail "the palette or the cursor colour is not what it was"
fi
echo "$emulator: TERM as its default, colours $mode; palette and cursor colour answered: $(grep -c . "$work/before.txt") of 17"
