#!/usr/bin/env bash
# --still in the window under Xvfb, from pictures of the window (ImageMagick's import): the first
# picture that shows the splash shows it whole (the same as every later one up to the key: no
# fade), the key prompt does not pulse, and the carousel, its ticker too, stands still.
#   still_xvfb_test.sh PATH-TO-telvo-appgen
program=$(realpath "$1")
for tool in Xvfb xdotool import compare; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed (Debian xvfb, xdotool, imagemagick): the Xvfb run is skipped"
        exit 77
    fi
done
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
. "$(dirname "$(realpath "$0")")/../support/own_home.sh"
own_home "$work"
. "$(dirname "$(realpath "$0")")/../support/xvfb.sh"
start_xvfb "$work" 1600x1200x24 || fail "Xvfb did not start"

find_window() { xdotool search --onlyvisible --name "^telvo-appgen$" 2>/dev/null | tail -1; }
shot() { import -window "$window" "png:$1" 2>/dev/null || fail "import could not take a picture"; }
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }

mkdir "$work/run"
(cd "$work/run" && exec "$program" --window --still >"$work/out.txt" 2>"$work/err.txt") &
app_pid=$!
window=
for _ in $(seq 300); do
    window=$(find_window)
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended at the start: $(cat "$work/err.txt")"
    sleep 0.1
done
[ -n "$window" ] || fail "no window titled telvo-appgen after 30 s"
# The first picture with anything on it, then pictures until the key prompt's line has come:
# each one the first, or the first with the prompt added, never a step between.
first=
for _ in $(seq 150); do
    shot "$work/first.png"
    [ "$(identify -format '%k' "$work/first.png")" -gt 1 ] && { first=$work/first.png; break; }
    sleep 0.1
done
[ -n "$first" ] || fail "the window stayed black: no splash"
pictures=("$first")
for i in $(seq 12); do
    shot "$work/shot$i.png"
    pictures+=("$work/shot$i.png")
    sleep 0.25
done
distinct=1
for ((i = 1; i < ${#pictures[@]}; ++i)); do
    same "${pictures[i - 1]}" "${pictures[i]}" || distinct=$((distinct + 1))
done
# The splash, then the splash with its prompt: two pictures at most in 3 s, where the fade and
# the pulse change it on every one.
[ "$distinct" -le 2 ] || fail "$distinct different pictures of the splash in 3 s: it moves"
same "${pictures[-2]}" "${pictures[-1]}" || fail "the key prompt changes: it pulses"
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key space
# Past the start-up's pauses (about 5 s) the carousel stands: two pictures a second apart agree.
sleep 7
shot "$work/carousel1.png"
sleep 1
shot "$work/carousel2.png"
same "$work/carousel1.png" "$work/carousel2.png" || fail "the carousel moves while it waits: the ticker runs"
same "$first" "$work/carousel1.png" && fail "the carousel never came"
kill "$app_pid" 2>/dev/null
wait "$app_pid" 2>/dev/null
app_pid=
echo "PASS"
