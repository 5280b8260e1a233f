#!/bin/bash
# The caller's character set found or given: a UTF-8 pane whose telnet client names no charset
# (TERM=xterm) answers the probe and gets UTF-8, its splash as the terminal program's; the code
# page 437 pane gets code page 437; --charset=cp437 overrules a client that names UTF-8. Each
# time the probe's character leaves nothing on the screen, and the choice is in the log line.
source "$(dirname "$0")/common.sh"

splash_of() { tr -d '\n' | tr -c '▄▀█▓▒░\n' ' '; }
door_ended() {
    local deadline=$((SECONDS + 5))
    while [ ! -s "$work/board-status" ]; do
        [ "$SECONDS" -le "$deadline" ] || fail "the door did not end on Ctrl-C"
        sleep 0.05
    done
}
expect_charset_logged() {
    grep -qE " charset=$1\$" "$work/spool/sessions.log" || fail "sessions.log holds '$(cat "$work/spool/sessions.log")'"
}
next_caller() {
    t kill-session -t door
    rm -rf "$work/spool" "$work/node"
}

start_pane 80 25
launch
wait_for_text "Press any key to continue" 30 25
sleep 0.5
splash_terminal=$(pane_text | splash_of)

# UTF-8 without a name for it: the probe finds it.
start_board_and_caller 80 25 30 utf8-unnamed
wait_for_door_text "Press any key to continue" 30 25
sleep 0.5
[ "$(door_text | splash_of)" = "$splash_terminal" ] || fail "the probed UTF-8 door's splash differs from the terminal's"
door_text | grep -q 'é' && fail "the probe's character stayed on the screen"
t send-keys -t door C-c
door_ended
expect_charset_logged utf-8

# The code page 437 pane: two cells for the probe's two bytes, so code page 437.
next_caller
start_board_and_caller 80 25
wait_for_door_text "Press any key to continue" 30 25
sleep 0.5
[ "$(door_text | splash_of)" = "$splash_terminal" ] || fail "the code page 437 door's splash differs from the terminal's"
door_text | grep -qE '├⌐|é' && fail "the probe's characters stayed on the screen"
t send-keys -t door C-c
door_ended
expect_charset_logged cp437

# --charset=cp437 with a client that names UTF-8: code page 437 bytes, shown raw in the UTF-8
# pane (so no block of the splash is shown as one).
next_caller
door_options=(--charset=cp437)
start_board_and_caller 80 25 30 utf8
wait_for_door_text "Press any key to continue" 30 25
door_text | grep -q '█' && fail "UTF-8 blocks with --charset=cp437"
t send-keys -t door C-c
door_ended
expect_charset_logged cp437

t send-keys -t test C-c
expect_terminal_given_back 130
echo "PASS"
