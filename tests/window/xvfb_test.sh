#!/usr/bin/env bash
# Real runs of the window under Xvfb, keys through xdotool, pictures through ImageMagick's
# import, on each of the window's two paths (its own surface, and an OpenGL renderer: Mesa's
# here): the window opens at 4:3; Right and Enter open the Artist form and typed text appears;
# at 4:3, in the window and at full screen, the picture is 4:3 and sharp; with --aspect square
# the window shows the picture that Ctrl-F5 saves, at the window's integer scale, pixel for
# pixel; Alt-Enter toggles full screen; the two paths' 4:3 pictures agree. The endings: the
# sign-off and "Error creating application!" stay on the window until a key (status 0 and 1),
# and the close ends with 130. Each step waits, up to a deadline, for the screen state it needs,
# read from pictures of the window (wait_state), never for a fixed time.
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

# A display of its own, its number chosen by Xvfb among those free.
. "$(dirname "$(realpath "$0")")/../support/xvfb.sh"
start_xvfb "$work" 1600x1200x24 || fail "Xvfb did not start"
# Full screen is the window manager's to grant: Alt-Enter is checked where openbox is installed.
if command -v openbox >/dev/null 2>&1; then
    start_openbox "$work" || fail "openbox did not start"
else
    echo "openbox is not installed (Debian openbox): Alt-Enter's full screen is not checked"
fi

window=
geometry() { xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/.*Geometry: //p'; }
# Waits up to 20 s for the window to have the size `size`.
wait_geometry() {
    local deadline=$((SECONDS + 20))
    while [ "$SECONDS" -le "$deadline" ]; do
        [ "$(geometry)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
shot() { import -window "$window" "png:$1" 2>/dev/null || fail "import could not take a picture"; }
keys() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool key --delay 60 "$@"; }
type_text() { xdotool windowfocus --sync "$window" 2>/dev/null; xdotool type --delay 60 "$@"; }
# Ctrl-F5, and the name of the picture it wrote.
save_picture() {
    local before
    before=$(ls "$work"/run/telvo-appgen-*.png 2>/dev/null | wc -l)
    keys ctrl+F5
    for _ in $(seq 100); do
        [ "$(ls "$work"/run/telvo-appgen-*.png 2>/dev/null | wc -l)" -gt "$before" ] && break
        sleep 0.1
    done
    ls "$work"/run/telvo-appgen-*.png 2>/dev/null | sort | tail -1
}

# --- screen states, read from the window's pictures ----------------------------------------
# The box (WxH+X+Y, in pixels) of the pixels where two pictures of one size differ, "none" where
# none do. Optionally the cells of columns C0-C1, rows R0-R1 of the 80 x 25 screen are left out
# (blacked out in the difference), 3 pixels more each way for the scaler's blending at their edges.
differ() {  # A B [C0 R0 C1 R1]
    local size w h mask=()
    size=$(identify -format '%w %h' "$1" 2>/dev/null) || { echo none; return; }
    read -r w h <<<"$size"
    if [ $# -ge 6 ]; then
        mask=(-fill black -draw "rectangle $((($3 - 1) * w / 80 - 3)),$((($4 - 1) * h / 25 - 3)) $(($5 * w / 80 + 2)),$(($6 * h / 25 + 2))")
    fi
    local box
    box=$(convert "$1" "$2" -compose difference -composite -threshold 0 "${mask[@]}" \
          -bordercolor black -border 1 -format '%@' info: 2>/dev/null)
    case $box in "" | 0x0+* | 1x1+0+0) echo none ;; *) echo "$box" ;; esac
}
# Whether a box of `differ` spans at most one cell (a blinking cursor) of a W x H picture.
one_cell() {  # BOX W H
    [ "$1" = none ] && return 0
    local bw bh
    IFS='x+' read -r bw bh _ _ <<<"$1"
    [ "$bw" -le $(($2 / 80 + 6)) ] && [ "$bh" -le $(($3 / 25 + 6)) ]
}
# Waits up to `seconds` for the window to show a state, judged from two pictures taken 0.4 s
# apart, the later one kept as $work/state.png:
#   carousel  the carousel's loop runs: the two differ, and only in the ticker's window (columns
#             25-57 of row 16), which moves on every pass; nothing else moves (no slide)
#   cursor    nothing moves but a cursor: the two differ in one cell at most (a form, the
#             sign-off)
#   still     the two are the same (the exit screen)
# With a reference picture REF, the later one must also differ from REF: for carousel, outside
# the ticker's window; for cursor, in more than one cell, or, with ROWS given as "R0 R1", in those
# rows at all; for still, anywhere.
wait_state() {  # STATE SECONDS WHAT [REF [ROWS]]
    local state=$1 deadline=$((SECONDS + $2)) what=$3 ref=${4:-} rows=${5:-} w h moved since
    while [ "$SECONDS" -le "$deadline" ]; do
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended waiting for $what: $(cat "$work/err.txt")"
        shot "$work/state-a.png"
        sleep 0.4
        shot "$work/state.png"
        read -r w h <<<"$(identify -format '%w %h' "$work/state.png")"
        case $state in
        carousel)
            [ "$(differ "$work/state-a.png" "$work/state.png")" != none ] &&
                [ "$(differ "$work/state-a.png" "$work/state.png" 25 16 57 16)" = none ] || continue
            [ -z "$ref" ] || [ "$(differ "$ref" "$work/state.png" 25 16 57 16)" != none ] || continue ;;
        cursor)
            one_cell "$(differ "$work/state-a.png" "$work/state.png")" "$w" "$h" || continue
            if [ -n "$rows" ]; then
                read -r r0 r1 <<<"$rows"
                convert "$ref" -crop "${w}x$(((r1 - r0 + 1) * h / 25))+0+$(((r0 - 1) * h / 25))" +repage "$work/ref-rows.png"
                convert "$work/state.png" -crop "${w}x$(((r1 - r0 + 1) * h / 25))+0+$(((r0 - 1) * h / 25))" +repage "$work/state-rows.png"
                [ "$(differ "$work/ref-rows.png" "$work/state-rows.png")" != none ] || continue
            elif [ -n "$ref" ]; then
                one_cell "$(differ "$ref" "$work/state.png")" "$w" "$h" && continue
            fi ;;
        still)
            [ "$(differ "$work/state-a.png" "$work/state.png")" = none ] || continue
            [ -z "$ref" ] || [ "$(differ "$ref" "$work/state.png")" != none ] || continue ;;
        esac
        return 0
    done
    fail "no $what after $2 s"
}

# The program's window, shown (mapped), found by its title: the window host may make and drop
# an unmapped window of its own while it sets up (a probe of OpenGL), which a search by name alone
# may find and then ask about after it is gone.
find_window() { xdotool search --onlyvisible --name "^telvo-appgen$" 2>/dev/null | tail -1; }

# Starts the program in a fresh directory and takes it, once the splash shows, past the key wait
# to the carousel; with `size`, the window must open at that size.
start() {  # SIZE [OPTION...]
    local size=$1
    shift
    rm -rf "$work/run"
    mkdir -p "$work/run"
    [ -n "$planted" ] && mkdir "$work/run/$planted"
    (cd "$work/run" && exec env TELVO_WINDOW_PATH="$path" "$program" --window "$@" >"$work/out.txt" 2>"$work/err.txt") &
    app_pid=$!
    window=
    local deadline=$((SECONDS + 30))
    while [ "$SECONDS" -le "$deadline" ]; do
        window=$(find_window)
        [ -n "$window" ] && break
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended at the start: $(cat "$work/err.txt")"
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window titled telvo-appgen after 30 s"
    wait_geometry "$size" || fail "the window opened at $(geometry), not $size"
    # The splash fades in out of black; the key wait that follows takes a key typed before it.
    local deadline=$((SECONDS + 30))
    while [ "$SECONDS" -le "$deadline" ]; do
        shot "$work/splash.png"
        [ "$(identify -format '%k' "$work/splash.png")" -gt 1 ] && break
        sleep 0.2
    done
    [ "$(identify -format '%k' "$work/splash.png")" -gt 1 ] || fail "the window stayed black: no splash"
    keys space
    wait_state carousel 60 "carousel after the start-up"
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
    start 960x720
    cp "$work/state.png" "$work/carousel.png"
    keys Right
    wait_state carousel 20 "Artist's title slid in" "$work/carousel.png"
    cp "$work/state.png" "$work/artist.png"
    keys Return
    wait_state cursor 20 "Artist form" "$work/artist.png"
    cp "$work/state.png" "$work/form.png"
    picture_before=$(save_picture)
    type_text "Hi"
    wait_state cursor 20 "typed text in the form" "$work/form.png"
    picture_after=$(save_picture)
    [ -n "$picture_before" ] && [ -n "$picture_after" ] || fail "Ctrl-F5 wrote no picture"
    cmp -s "$picture_before" "$picture_after" && fail "the typed text did not change the picture"
    # The exit screen stands still (no cursor, nothing moving): there the window is compared.
    cp "$work/state.png" "$work/typed.png"
    keys Escape
    wait_state carousel 20 "carousel after the form" "$work/typed.png"
    cp "$work/state.png" "$work/artist.png"
    keys Left
    wait_state carousel 20 "Exit's title slid in" "$work/artist.png"
    cp "$work/state.png" "$work/exit.png"
    keys Return
    wait_state still 20 "exit screen" "$work/exit.png"
    picture=$(save_picture)
    shot "$work/shot43.png"
    "$check" sharp "$picture" "$work/shot43.png" || fail "the 4:3 picture is not sharp"
    cp "$work/shot43.png" "$work/shot43-$path.png"
    if [ -n "$wm_pid" ]; then
        keys alt+Return
        wait_geometry 1600x1200 || fail "Alt-Enter: the window is $(geometry), not the whole screen"
        wait_state still 20 "exit screen at full screen"
        shot "$work/shot-full.png"
        "$check" sharp "$picture" "$work/shot-full.png" || fail "the full-screen picture is not 4:3 and sharp"
        keys alt+Return
        wait_geometry 960x720 || fail "Alt-Enter again: the window is $(geometry), not 960x720 again"
        wait_state still 20 "exit screen in the window again"
    fi
    # The exit screen's key: the sign-off stays on the window until another key.
    keys space
    printed "Programmed by Sir Quimby" || fail "no sign-off on stdout: $(cat "$work/out.txt")"
    wait_state cursor 20 "sign-off on the window" "$work/shot43.png"
    still_running 1 || fail "the window closed with the sign-off, before a key"
    shot "$work/shot-signoff.png"
    cmp -s <(convert "$work/shot-signoff.png" rgb:-) <(convert "$work/shot43.png" rgb:-) &&
        fail "the window still shows the exit screen, not the sign-off"
    keys space
    ended
    status=$?
    [ "$status" = 0 ] || fail "the program ended with status $status"

    # --- square pixels ----------------------------------------------------------------------
    start 1440x800 --aspect square
    cp "$work/state.png" "$work/carousel.png"
    keys Return  # the carousel starts on Exit: the exit screen
    wait_state still 20 "exit screen with square pixels" "$work/carousel.png"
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
    start 960x720
    planted=
    cp "$work/state.png" "$work/carousel.png"
    keys Right
    wait_state carousel 20 "Artist's title slid in" "$work/carousel.png"
    cp "$work/state.png" "$work/artist.png"
    keys Return
    wait_state cursor 20 "Artist form" "$work/artist.png"
    type_text "Hi"
    cp "$work/state.png" "$work/form.png"
    for _ in $(seq 60); do keys Return; done
    # Enter past the last field: the save question on row 13.
    wait_state cursor 30 "save question on row 13" "$work/form.png" "13 13"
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
