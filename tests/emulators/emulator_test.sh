#!/usr/bin/env bash
# The program in one real terminal emulator under Xvfb, with the emulator's own default TERM and
# environment: started, a key past the splash, the carousel, Right, Enter into a form, text
# typed, Escape, Exit. The splash after its fade (once the screen stands still), the carousel and
# the form are read cell by cell (screen_cells.py): the VGA colours exactly where the terminal
# has 24-bit colour or is drawn through its palette, their nearest of the 256 otherwise; the
# pulse of colour 0 is seen to move; the form's cursor is seen. Before the program, a probe shows
# whether a palette write recolours cells already shown, which must agree with the terminals
# given palette mode (capabilities.cpp). st's stderr holds no complaint about our sequences; the
# terminal's palette and cursor colour after the program are what they were.
#   emulator_test.sh EMULATOR PATH-TO-telvo-appgen
emulator=$1
program=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
golden=$(realpath "$here/../golden")
for tool in Xvfb xdotool import convert identify python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed (Debian xvfb, xdotool, imagemagick, python3): the $emulator run is skipped"
        exit 77
    fi
done
binary=$emulator
[ "$emulator" = st ] && binary=stterm
if ! command -v "$binary" >/dev/null 2>&1; then
    package=$binary
    [ "$emulator" = urxvt ] && package=rxvt-unicode
    echo "$emulator is not installed (Debian $package): its run is skipped"
    exit 77
fi
# These three start on a D-Bus session of their own: GNOME Terminal's window is drawn by
# gnome-terminal-server, which the session starts for the client.
case $emulator in
xfce4-terminal | gnome-terminal | konsole)
    if ! command -v dbus-run-session >/dev/null 2>&1; then
        echo "dbus-run-session is not installed (Debian dbus-daemon): the $emulator run is skipped"
        exit 77
    fi
    ;;
esac
work=$(mktemp -d)
xvfb_pid=
emulator_pid=
cleanup() {
    [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# A home of its own: the emulators, their D-Bus sessions and Mesa keep configuration and caches
# there (kitty, mlterm, Konsole, GNOME Terminal's dconf, fontconfig).
. "$here/../support/own_home.sh"
own_home "$work"
fail() {
    echo "FAIL ($emulator): $*" >&2
    [ -f "$work/emulator.err" ] && { echo "--- emulator stderr:" >&2; tail -5 "$work/emulator.err" >&2; }
    exit 1
}

# Each run on a display of its own, its number chosen by Xvfb: runs may go side by side.
. "$here/../support/xvfb.sh"
start_xvfb "$work" 1280x1024x24 || fail "Xvfb did not start"

# What each emulator shows with its defaults: exact VGA colours where it has 24-bit colour or
# palette mode, else their nearest of the 256; and whether the program gives it palette mode
# (recolours_shown_cells in capabilities.cpp). Each shows a palette entry set by OSC 4 in the cells
# drawn after it, but Konsole, which answers OSC 4 queries all the same.
shows_palette_writes=yes
case $emulator in
st | xfce4-terminal | gnome-terminal) mode=exact palette=yes ;;
xterm | kitty | alacritty) mode=exact palette=no ;;
konsole) mode=exact palette=no shows_palette_writes=no ;;
urxvt) mode=nearest256 palette=no ;;  # 256 colours, no 24-bit
mlterm) mode=nearest256 palette=no ;;  # takes 24-bit colour but shows its nearest of the 256
*) fail "no way known to start $emulator" ;;
esac
cat >"$work/run.sh" <<SCRIPT
cd "$work"
python3 "$here/in_terminal.py" ask "$work/before.txt"
python3 "$here/in_terminal.py" calibrate "$work"
python3 "$here/in_terminal.py" probe "$work"
"$program" 2>"$work/program.err"
echo \$? >"$work/status"
python3 "$here/in_terminal.py" ask "$work/after.txt"
touch "$work/done"
sleep 30
SCRIPT
# kitty and alacritty draw with OpenGL: Mesa's software renderer stands in for a GPU.
export LIBGL_ALWAYS_SOFTWARE=1
unset COLORTERM TERM_PROGRAM VTE_VERSION XTERM_VERSION KITTY_WINDOW_ID MLTERM TMUX STY WT_SESSION KONSOLE_VERSION
# Each emulator in its own defaults, only made large enough for the 80 x 25 screen, in a UTF-8
# locale as the program needs: where the caller has none (a bare system's POSIX locale), xterm and
# urxvt would not decode UTF-8, and GNOME Terminal's server would not start.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
case $emulator in
xterm) xterm -geometry 82x27 -e bash "$work/run.sh" ;;
st) stterm -g 82x27 -e bash "$work/run.sh" ;;
urxvt) urxvt -geometry 82x27 -e bash "$work/run.sh" ;;
mlterm) mlterm -g 82x27 -e bash "$work/run.sh" ;;
kitty) kitty -o remember_window_size=no -o initial_window_width=82c -o initial_window_height=27c bash "$work/run.sh" ;;
alacritty) alacritty -o window.dimensions.columns=82 -o window.dimensions.lines=27 -e bash "$work/run.sh" ;;
xfce4-terminal) dbus-run-session xfce4-terminal --disable-server --geometry 82x27 -x bash "$work/run.sh" ;;
# The client waits for its window's command to end: without --wait it leaves at once.
gnome-terminal) dbus-run-session gnome-terminal --wait --geometry 82x27 -- bash "$work/run.sh" ;;
# Its window's size is the profile's; the window as it was last left is kept in konsolerc,
# here in a folder of the run's own so that each run starts from Konsole's defaults.
konsole) XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb dbus-run-session konsole --nofork \
    -p TerminalColumns=82 -p TerminalRows=27 -e bash "$work/run.sh" ;;
esac >"$work/emulator.out" 2>"$work/emulator.err" &
emulator_pid=$!
for _ in $(seq 150); do
    [ -e "$work/calibrated" ] && break
    if ! kill -0 "$emulator_pid" 2>/dev/null; then
        echo "$emulator could not start here (no display driver for it?): its run is skipped"
        tail -3 "$work/emulator.err"
        exit 77
    fi
    sleep 0.1
done
[ -e "$work/calibrated" ] || { echo "$emulator started nothing within 15 s: its run is skipped"; exit 77; }
# No window manager: the keyboard's focus follows the pointer, put over the emulator's window.
xdotool mousemove 300 200
shot() { import -window root "png:$work/$1.png" 2>/dev/null || fail "import could not take a picture"; }
keys() { xdotool key --delay 80 "$@"; }
cells() { python3 "$here/screen_cells.py" "$@"; }
await() { for _ in $(seq 200); do [ -e "$work/$1" ] && return; sleep 0.05; done; fail "the terminal side did not reach $1"; }

sleep 0.5
shot calibration
cells grid "$work/calibration.png" "$work/size" "$work/grid" || fail "the calibration picture"
touch "$work/calibrated.go"

# The probe: a palette write after the cells are shown, and nothing else. A terminal that shows
# no palette write even in new cells recolours nothing.
await probe1
sleep 0.5
shot probe1
if cells probe "$work/grid" "$work/probe1.png" 32,64,96; then shown=yes; else shown=no; fi
touch "$work/probe1.go"
await probe2
sleep 0.5
shot probe2
recolours=no
if [ "$shown" = yes ] && cells probe "$work/grid" "$work/probe2.png" 96,32,64; then recolours=yes; fi
touch "$work/probe2.go"
[ "$shown" = yes ] || [ "$shows_palette_writes" = no ] || fail "a palette entry set by OSC 4 is not shown in new cells"
[ "$shown" = no ] || [ "$shows_palette_writes" = yes ] || echo "NOTE: $emulator now shows a palette entry set by OSC 4"
echo "$emulator: a palette entry set by OSC 4 is shown in new cells: $shown"
echo "$emulator: a palette write recolours cells already shown: $recolours"
[ "$recolours" = "$palette" ] || [ "$palette" = no ] ||
    fail "palette mode is given to a terminal that does not recolour shown cells"
[ "$recolours" = "$palette" ] || echo "NOTE: $emulator recolours shown cells but is not given palette mode"

# The splash, once the fade is over: two pictures alike, and every cell read in its colour.
splash=
for _ in $(seq 40); do
    shot a
    sleep 0.25
    shot b
    cmp -s "$work/a.png" "$work/b.png" || continue
    if cells check "$work/grid" "$work/b.png" "$golden/splash.ans" "$mode" >>"$work/splash.txt"; then
        splash=ok
        break
    fi
done
head -20 "$work/splash.txt"
[ -n "$splash" ] || fail "the splash's colours"

# The pulse of colour 0 while the prompt waits: the black behind the art takes other colours.
: >"$work/pulse.txt"
for _ in $(seq 60); do
    shot p
    cells colour "$work/grid" "$work/p.png" "$golden/splash.ans" 0 >>"$work/pulse.txt"
    [ "$(sort -u "$work/pulse.txt" | wc -l)" -ge 3 ] && break
    sleep 0.15
done
echo "colour 0 seen as: $(sort -u "$work/pulse.txt" | tr '\n' ' ')"
[ "$(sort -u "$work/pulse.txt" | wc -l)" -ge 3 ] || fail "the pulse of colour 0 was not seen"

# Each screen is known by its text, read before anything else about it: a key sent to a screen
# that has not come yet would be taken somewhere else, and the rest of the run would read the
# wrong screens.
#   awaits NAME GOLDEN ROWS [SECONDS]: the picture NAME once the rows' text is GOLDEN's.
awaits() {
    local tries=$((${4:-20} * 4))
    for _ in $(seq "$tries"); do
        shot "$1"
        cells text "$work/grid" "$work/$1.png" "$golden/$2" "$mode" "$3" >"$work/$1.txt" && return 0
        sleep 0.25
    done
    cat "$work/$1.txt"
    fail "$2 was not shown"
}

keys space
awaits carousel carousel-exit.ans 20
ok=
for _ in $(seq 40); do
    shot carousel
    cells check "$work/grid" "$work/carousel.png" "$golden/carousel-exit.ans" "$mode" 16 >"$work/carousel.txt" && { ok=yes; break; }
    sleep 0.25
done
cat "$work/carousel.txt"
[ -n "$ok" ] || fail "the carousel's colours"
# The carousel takes keys once its first pass is over.
sleep 1.5
keys Right
awaits carousel carousel-artist.ans 20
sleep 0.5
keys Return
awaits form form-artist-open.ans 14,15,16,17,18
ok=
for _ in $(seq 20); do
    shot form
    cells check "$work/grid" "$work/form.png" "$golden/form-artist-open.ans" "$mode" 1,2,3,4,5,6,7,8,9,10,11,12,19,20,21,22,23,24,25 >"$work/form.txt" && { ok=yes; break; }
    sleep 0.25
done
cat "$work/form.txt"
[ -n "$ok" ] || fail "the form's colours"
# The cursor stands in the first field (column 13, row 14). Pictures with it there, over two
# seconds or more (a blinking cursor is caught lit in one), then one with it moved on to the next field
# by Enter: the same cell with and without the cursor.
for n in $(seq 16); do
    shot "cursor$n"
    sleep 0.12
done
keys Return
sleep 0.8
shot moved
ok=
for n in $(seq 16); do
    cells cursor "$work/grid" "$work/cursor$n.png" "$work/moved.png" 13 14 >"$work/cursor.txt" && { ok=yes; break; }
done
cat "$work/cursor.txt"
[ -n "$ok" ] || fail "the form's cursor cannot be seen"
xdotool type --delay 80 "Hi"
sleep 0.5
shot typed
cmp -s "$work/moved.png" "$work/typed.png" && fail "the typed text did not change the screen"
keys Escape
awaits carousel carousel-artist.ans 20
sleep 0.5
keys Left
awaits carousel carousel-exit.ans 20
sleep 0.5
keys Return
awaits farewell exit-screen.ans 15,16,17,18,20,21,22
sleep 0.5
keys space
for _ in $(seq 100); do [ -e "$work/done" ] && break; sleep 0.1; done
[ -e "$work/done" ] || fail "the program did not end"
[ "$(cat "$work/status")" = 0 ] || fail "the program ended with status $(cat "$work/status"): $(cat "$work/program.err")"
if grep -i "erresc\|unknown" "$work/emulator.err"; then fail "the emulator complained of our sequences"; fi
if ! cmp -s "$work/before.txt" "$work/after.txt"; then
    diff "$work/before.txt" "$work/after.txt"
    fail "the palette or the cursor colour is not what it was"
fi
echo "$emulator: TERM as its default, colours $mode, palette mode $palette; palette and cursor colour answered: $(grep -c . "$work/before.txt") of 17"
