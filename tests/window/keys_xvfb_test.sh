#!/usr/bin/env bash
# Every row of the PC key table (tests/support/pc_keys.tsv) pressed on the window for real: an X
# server of its own (Xvfb), the keys through xdotool (the XTEST extension, as a keyboard sends
# them), the values read_key gives written by key_echo. After each row F10 is pressed as a marker
# (0 68, which no row gives), so that each row's values are told apart; a row the window keeps
# for itself (Alt+Enter: full screen) gives none, and is pressed twice to leave the window as it
# was. Before the keys: the path the window chose for itself under Xvfb, and no OpenGL loaded.
#   keys_xvfb_test.sh PATH-TO-key_echo PATH-TO-pc_keys.tsv
set -u
echo_program=$(realpath "$1")
table=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$tool is not installed (Debian xvfb, xdotool): the window's keys under X are not checked"
        exit 77
    fi
done
work=$(mktemp -d)
xvfb_pid=
echo_pid=
cleanup() {
    [ -n "$echo_pid" ] && kill "$echo_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
. "$here/../support/own_home.sh"
. "$here/../support/xvfb.sh"
own_home "$work"
start_xvfb "$work" 1024x768x24 || fail "no X server"
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY

# The keys by KeyboardEvent.code, as X names them.
declare -A keysym=([Enter]=Return [Backspace]=BackSpace [Tab]=Tab [Escape]=Escape [KeyA]=a [Digit1]=1
                   [Digit6]=6 [Minus]=minus [BracketLeft]=bracketleft [Backslash]=backslash
                   [BracketRight]=bracketright [F1]=F1 [F4]=F4 [F12]=F12 [ArrowLeft]=Left [Delete]=Delete)

(cd "$work" && exec "$echo_program" >"$work/out" 2>"$work/err") &
echo_pid=$!
for _ in $(seq 100); do grep -q '^ready$' "$work/out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready$' "$work/out" || fail "key_echo did not open its window: $(cat "$work/err")"
# Xvfb's OpenGL is Mesa's software rasteriser: with no hints the window draws into its own
# surface, and the question that chose it (asked in a child process) left no OpenGL library in
# the window's process.
grep -qx 'path: framebuffer' "$work/err" || fail "not the framebuffer path under Xvfb: $(cat "$work/err")"
loaded=$(grep -E -o '[^/]*(libGL|libEGL|_dri\.so|libLLVM|libgallium)[^/]*$' "/proc/$echo_pid/maps" | sort -u | tr '\n' ' ')
[ -z "$loaded" ] || fail "OpenGL is loaded in the window's process: $loaded"
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^telvo-appgen$' 2>/dev/null | tail -1)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "no window named telvo-appgen"
xdotool windowfocus --sync "$window" 2>/dev/null

# The values after "ready", one line per row: an extended key is read whole (0 and its scan
# code), and 0 68 ends the row.
rows_read() {
    awk 'NR == 1 { next }
         pending { pending = 0; if ($0 == "68") { print (row == "" ? "-" : row); row = "" } else row = row (row == "" ? "" : " ") "0 " $0; next }
         $0 == "0" { pending = 1; next }
         { row = row (row == "" ? "" : " ") $0 }' "$work/out"
}
# Row by row: a key still in flight is never read as the next row's.
wait_for_rows() {
    for _ in $(seq 100); do
        [ "$(rows_read | wc -l)" -ge "$rows" ] && break
        sleep 0.05
    done
}

names=()
wanted=()
rows=0
while IFS=$'\t' read -r name key modifiers values _terminal window_keeps; do
    case "$name" in '#'* | '') continue ;; esac
    sym=${keysym[$key]:-}
    [ -n "$sym" ] || fail "$name: no X key for $key in this test"
    chord=$sym
    [ "$modifiers" = none ] || chord="${modifiers}+$sym"
    if [ "$window_keeps" = host ]; then
        xdotool key --delay 40 "$chord" "$chord" F10
        values=-
    else
        xdotool key --delay 40 "$chord" F10
    fi
    names+=("$name")
    wanted+=("$values")
    rows=$((rows + 1))
    wait_for_rows
done <"$table"
[ "$rows" -gt 0 ] || fail "no rows in $table"
# Beyond the table: the right Alt as AltGr (X's ISO_Level3_Shift, which SDL reports as the
# right Alt) types its key's text alone; as Alt_R, with no text, it is Alt.
for extra in "AltGr+Q	ISO_Level3_Shift+q	113" "Right Alt+A	Alt_R+a	0 30"; do
    IFS=$'\t' read -r name chord values <<<"$extra"
    xdotool key --delay 40 "$chord" F10
    names+=("$name")
    wanted+=("$values")
    rows=$((rows + 1))
    wait_for_rows
done

mapfile -t got < <(rows_read)
failed=0
for ((i = 0; i < rows; i++)); do
    if [ "${got[$i]:-none}" != "${wanted[$i]}" ]; then
        echo "FAIL: ${names[$i]}: read_key gave \"${got[$i]:-nothing, not even the marker}\", the PC gives \"${wanted[$i]}\"" >&2
        failed=1
    fi
done
[ "${#got[@]}" -eq "$rows" ] || { echo "FAIL: ${#got[@]} rows read for $rows pressed" >&2; failed=1; }
[ "$failed" -eq 0 ] || exit 1
echo "ok: $rows keys (the PC key table and the right Alt twice), each as the PC gives it"
