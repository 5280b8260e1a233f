#!/bin/bash
# --still in a real terminal: the bytes the program writes (tmux's pipe-pane) show the splash in
# one frame, no pulse frames while the key prompt waits, and none while the carousel waits.
source "$(dirname "$0")/common.sh"

start_pane 80 25
t pipe-pane -O -t test "cat >> $work/bytes" || fail "tmux would not pipe the pane"
: > "$work/bytes"
type_line "trap true INT; COLORTERM=truecolor $program --still; echo status=\$?"
wait_for_text "Press any key to continue" 30 25
sleep 0.5
# Frames are sent as synchronized updates where the terminal takes them (tmux 3.4 and later):
# then the splash is one frame and the prompt at most one more, where the fade alone is 30.
frames=$(grep -ao $'\e\\[?2026h' "$work/bytes" | wc -l)
if [ "$frames" -gt 0 ]; then
    [ "$frames" -le 3 ] || fail "$frames frames up to the key prompt, expected the splash's and the prompt's"
else
    echo "note: this tmux takes no synchronized updates; the frames are not counted, only the bytes"
fi
first=$(t capture-pane -p -e -t test)
before=$(stat -c %s "$work/bytes")
sleep 3
after=$(stat -c %s "$work/bytes")
[ "$before" = "$after" ] || fail "$((after - before)) bytes written in 3 s at the key prompt: it pulses"
[ "$first" = "$(t capture-pane -p -e -t test)" ] || fail "the splash changed while it waited"
t send-keys -t test Space
wait_for_text "Exit Application" 30 20
sleep 0.5
before=$(stat -c %s "$work/bytes")
sleep 3
after=$(stat -c %s "$work/bytes")
[ "$before" = "$after" ] || fail "$((after - before)) bytes written in 3 s in the carousel: the ticker moves"
# Right shows the Artist title at once: the next thing on row 20 is its caption, and no more
# bytes follow it.
t send-keys -t test Right
row_shows_within "Artist Application" 5 20 || fail "Right did not reach Artist"
sleep 0.5
before=$(stat -c %s "$work/bytes")
sleep 2
[ "$before" = "$(stat -c %s "$work/bytes")" ] || fail "bytes written after the title stood"
t send-keys -t test C-c
wait_for_text "status=130" 10
echo "PASS"
