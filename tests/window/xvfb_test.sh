#!/usr/bin/env bash
# Real runs of the window under Xvfb, keys through xdotool, pictures through ImageMagick's
# import, on each of the window's two paths (its own surface, and an OpenGL renderer: Mesa's
# here): the window opens at 4:3; Right and Enter open the Artist form and typed text appears;
# at 4:3, in the window and at full screen, the picture is 4:3 and sharp; with --aspect square
# the window shows the picture that Ctrl-F5 saves, at the window's integer scale, pixel for
# pixel; Alt-Enter toggles full screen; the two paths' 4:3 pictures agree. The endings: the
# sign-off and "Error creating application!" stay on the window until a key (status 0 and 1),
# and the close ends with 130.
#   xvfb_test.sh PATH-TO-telvo-appgen PATH-TO-picture_check
program=$(realpath "$1")
check=$(realpath "$2")
for tool in Xvfb xdotool import; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed (Debian xvfb, xdotool, imagemagick): the Xvfb run is skipped"
        exit 77
    fi
done
work=$(mktemp -d)
xvfb_pid=
app_pid=
wm_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL ($path path): $*" >&2
    exit 1
}
path=start

# A home of its own (openbox's files, Mesa's shader cache).
. "$(dirname "$(realpath "$0")")/../support/own_home.sh"
own_home "$work"

# A display of its own, its number chosen by Xvfb among those free (a lock file in /tmp is not
# all: another X server, or one in another root, may hold a number through its socket alone).
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb chose no display: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -1 "$work/display")
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start"
# Full screen is the window manager's to grant: Alt-Enter is checked where openbox is installed.
if command -v openbox >/dev/null 2>&1; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    sleep 1
else
    echo "openbox is not installed (Debian openbox): Alt-Enter's full screen is not checked"
fi

window=
geometry() { xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'; }
shot() { import -window "$window" "png:$1" 2>/dev/null || fail "import could not take a picture"; }
keys() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key --delay 60 "$@"; }
type_text() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool type --delay 60 "$@"; }
# Ctrl-F5, and the name of the picture it wrote.
save_picture() {
    local before
    before=$(ls "$work"/run/telvo-appgen-*.png 2>/dev/null | wc -l)
    keys ctrl+F5
    for _ in $(seq 50); do
        [ "$(ls "$work"/run/telvo-appgen-*.png 2>/dev/null | wc -l)" -gt "$before" ] && break
        sleep 0.1
    done
    ls "$work"/run/telvo-appgen-*.png 2>/dev/null | sort | tail -1
}

# The program's window, shown (mapped): SDL may make and drop a window of the same name while it
# sets up, which a busy machine catches between its search and its use.
find_window() { xdotool search --onlyvisible --name "^telvo-appgen$" 2>/dev/null | tail -1; }

start() {
    rm -rf "$work/run"
    mkdir -p "$work/run"
    [ -n "$planted" ] && mkdir "$work/run/$planted"
    (cd "$work/run" && exec env TELVO_WINDOW_PATH="$path" "$program" --window "$@" >"$work/out.txt" 2>"$work/err.txt") &
    app_pid=$!
    for _ in $(seq 100); do
        window=$(find_window)
        [ -n "$window" ] && break
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended at the start: $(cat "$work/err.txt")"
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window titled telvo-appgen"
    # The start-up's key wait comes after the splash; a key then, and the carousel follows.
    sleep 5
    keys space
    sleep 9
    window=$(find_window)
    [ -n "$window" ] || fail "the window is gone: $(cat "$work/err.txt")"
}
# Waits up to 10 s for the program to end; its status.
ended() {
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    wait "$app_pid"
    local status=$?
    app_pid=
    return $status
}
# Waits up to 10 s for `text` on the program's stdout (printed as an ending begins).
printed() {
    for _ in $(seq 100); do grep -q "$1" "$work/out.txt" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}
# True when the program still runs after `seconds`.
still_running() {
    sleep "$1"
    kill -0 "$app_pid" 2>/dev/null
}
planted=

for path in framebuffer renderer; do
    # --- at 4:3 ---------------------------------------------------------------------------
    start
    [ "$(geometry)" = "960x720" ] || fail "the window opened at $(geometry), not 960x720"
    keys Right
    sleep 1
    keys Return
    sleep 1.5
    picture_before=$(save_picture)
    type_text "Hi"
    sleep 0.5
    picture_after=$(save_picture)
    [ -n "$picture_before" ] && [ -n "$picture_after" ] || fail "Ctrl-F5 wrote no picture"
    cmp -s "$picture_before" "$picture_after" && fail "the typed text did not change the picture"
    # The exit screen stands still (no cursor, nothing moving): there the window is compared.
    keys Escape
    sleep 1
    keys Left
    sleep 1.5
    keys Return
    sleep 2
    picture=$(save_picture)
    shot "$work/shot43.png"
    "$check" sharp "$picture" "$work/shot43.png" || fail "the 4:3 picture is not sharp"
    cp "$work/shot43.png" "$work/shot43-$path.png"
    if [ -n "$wm_pid" ]; then
        keys alt+Return
        sleep 1
        [ "$(geometry)" = "1600x1200" ] || fail "Alt-Enter: the window is $(geometry), not the whole screen"
        shot "$work/shot-full.png"
        "$check" sharp "$picture" "$work/shot-full.png" || fail "the full-screen picture is not 4:3 and sharp"
        keys alt+Return
        sleep 1
        [ "$(geometry)" = "960x720" ] || fail "Alt-Enter again: the window is $(geometry), not 960x720 again"
    fi
    # The exit screen's key: the sign-off stays on the window until another key.
    keys space
    printed "Programmed by Sir Quimby" || fail "no sign-off on stdout: $(cat "$work/out.txt")"
    still_running 1 || fail "the window closed with the sign-off, before a key"
    shot "$work/shot-signoff.png"
    cmp -s <(convert "$work/shot-signoff.png" rgb:-) <(convert "$work/shot43.png" rgb:-) &&
        fail "the window still shows the exit screen, not the sign-off"
    keys space
    ended
    status=$?
    [ "$status" = 0 ] || fail "the program ended with status $status"

    # --- square pixels ----------------------------------------------------------------------
    start --aspect square
    [ "$(geometry)" = "1440x800" ] || fail "with --aspect square the window opened at $(geometry), not 1440x800"
    keys Return  # the carousel starts on Exit: the exit screen
    sleep 2
    picture=$(save_picture)
    shot "$work/shot-square.png"
    "$check" equal "$picture" "$work/shot-square.png" 2 || fail "the square picture is not the saved one at 2x"
    # The window's close (the window manager's Alt-F4, else Ctrl-C in the window): status 130.
    if [ -n "$wm_pid" ]; then keys alt+F4; else keys ctrl+c; fi
    ended
    status=$?
    [ "$status" = 130 ] || fail "closing the window ended the program with status $status, not 130"
    [ -s "$work/out.txt" ] && fail "closing the window wrote on stdout: $(cat "$work/out.txt")"

    # --- the error ending -------------------------------------------------------------------
    # A directory holds the application's name: the save fails, even as root.
    planted=Hi-Artist.app
    start
    planted=
    keys Right
    sleep 1
    keys Return
    sleep 1.5
    type_text "Hi"
    for _ in $(seq 60); do keys Return; done
    sleep 1
    type_text "y"
    printed "Error creating application!" || fail "no error on stdout: $(cat "$work/out.txt")"
    still_running 1 || fail "the window closed with \"Error creating application!\", before a key"
    keys space
    ended
    status=$?
    [ "$status" = 1 ] || fail "the error ended the program with status $status, not 1"
    echo "ok: the $path path"
done
# The two paths scale the same picture by different means (the CPU's integer sums, the GPU's
# sampling): at 4:3 they agree but for rounding (ImageMagick's compare counts what differs).
# The smooth edges blend with the ground the same way on both (premultiplied on the GPU).
path=both
far=$(compare -metric AE -fuzz 3% "$work/shot43-framebuffer.png" "$work/shot43-renderer.png" null: 2>&1)
echo "the two paths' 4:3 pictures: $far pixels differ by more than 3 %"
[[ "$far" =~ ^[0-9]+$ ]] || fail "compare could not compare the two paths' pictures: $far"
[ "$far" -le 100 ] || fail "the two paths' 4:3 pictures differ in $far pixels by more than 3 %"
echo "PASS"
