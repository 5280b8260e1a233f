#!/bin/bash
# A client whose terminal type names UTF-8 (telnet sends TERM: xterm-utf8) gets UTF-8: the
# door's splash, in a plain UTF-8 pane, shows what the terminal program's does; Ctrl-C ends it
# with status 130 and a line saying so.
source "$(dirname "$0")/common.sh"

start_pane 80 25
launch
start_board_and_caller 80 25 30 utf8
wait_for_text "Press any key to continue" 30 25
wait_for_door_text "Press any key to continue" 30 25
sleep 0.5
splash_terminal=$(pane_text | tr -d '\n' | tr -c '▄▀█▓▒░\n' ' ')
splash_door=$(door_text | tr -d '\n' | tr -c '▄▀█▓▒░\n' ' ')
[ "$splash_terminal" = "$splash_door" ] || fail "the door's splash in UTF-8 differs from the terminal's"
door_text | grep -q '▄' || fail "no UTF-8 block in the door's pane"
t send-keys -t test C-c
expect_terminal_given_back 130
# Ctrl-C in the door: the caller is told, and the board's wait reads status 130 (not a signal).
t send-keys -t door C-c
wait_for_door_text "Ctrl-C: the session ends here." 5
deadline=$((SECONDS + 5))
while [ ! -s "$work/board-status" ]; do
    [ "$SECONDS" -le "$deadline" ] || fail "the door did not end on Ctrl-C"
    sleep 0.05
done
[ "$(cat "$work/board-status")" = 130 ] || fail "the door ended with status $(cat "$work/board-status"), not 130"
grep -qxF "try-door: the door ended with status 130" "$work/board-err" ||
    fail "the board's wait saw: $(cat "$work/board-err")"
echo "PASS"
