#!/bin/bash
# The door's caller's window one row short in the middle of a form (the telnet client's NAWS of
# 80 x 24): the notice names the caller's window, the keys typed behind it are dropped, and at
# 80 x 25 again the form is as it was and goes on. Nothing was saved.
source "$(dirname "$0")/common.sh"

start_pane 80 25
start_board_and_caller 80 25
wait_for_door_text "Press any key to continue" 30 25
t send-keys -t door Space
wait_for_door_text "Exit Application" 30 20
door_carousel_taking_keys
t send-keys -t door Enter
wait_for_door_text "Handle    :" 5 14
handle_row=$(door_text 14)

t resize-window -t door -x 80 -y 24
wait_for_door_text "telvo-appgen needs a terminal of 80 x 25." 10
notice=$(door_text | sed 's/^ *//; s/ *$//' | grep .)
want=$(printf '%s\n' "telvo-appgen needs a terminal of 80 x 25." "This one is 80 x 24." \
    "Make your terminal's window 25 rows tall" "(in tmux: tmux set status off)." "Ctrl-C quits.")
[ "$notice" = "$want" ] || fail "the door's notice reads '$notice', expected '$want'"
t send-keys -t door -l zz
t send-keys -t door y
sleep 0.5

t resize-window -t door -x 80 -y 25
wait_for_door_text "Handle    :" 10 14
[ "$(door_text 14)" = "$handle_row" ] || fail "the Handle field reads '$(door_text 14)', was '$handle_row'"
t send-keys -t door -l Qx
wait_for_door_text "Qx" 5 14
t send-keys -t door C-c
deadline=$((SECONDS + 15))
while [ ! -s "$work/board-status" ] && [ "$SECONDS" -le "$deadline" ]; do sleep 0.1; done
[ "$(cat "$work/board-status" 2>/dev/null)" = 130 ] || fail "the door ended with '$(cat "$work/board-status" 2>/dev/null)', not 130"
[ -z "$(find "$work/spool" "$work/node" -name '*.app*')" ] || fail "something was saved: $(find "$work/spool" -type f)"
echo "PASS"
