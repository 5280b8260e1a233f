#!/bin/bash
# A caller lost mid-form: the telnet client killed while the Artist form is open ends the door
# within 2 s as a hang-up ends the program (status 129), with no application file, no temporary
# file, no empty session directory, and the session logged.
source "$(dirname "$0")/common.sh"

start_pane 80 25
start_board_and_caller 80 25
wait_for_door_text "Press any key to continue" 30 25
t send-keys -t door Space
wait_for_door_text "Exit Application" 30 20
door_carousel_taking_keys
t send-keys -t door Enter
wait_for_door_text "Handle    :" 5 14
t send-keys -t door -l "Zq"
wait_for_door_text "Handle    : Zq.................." 5 14

telnet_pid=$(pgrep -n -x telnet -P "$(t display -p -t door '#{pane_pid}')" 2>/dev/null ||
    pgrep -n -f "telnet 127.0.0.1 $(cat "$work/port")")
[ -n "$telnet_pid" ] || fail "the telnet client's process was not found"
kill -KILL "$telnet_pid"
killed_at=$(date +%s%N)
deadline=$((SECONDS + 5))
while [ ! -s "$work/board-status" ]; do
    [ "$SECONDS" -le "$deadline" ] || fail "the door did not end after its caller was lost"
    sleep 0.05
done
ended_ms=$((($(date +%s%N) - killed_at) / 1000000))
[ "$ended_ms" -le 2000 ] || fail "the door took ${ended_ms} ms to end after its caller was lost"
[ "$(cat "$work/board-status")" = 129 ] || fail "the door ended with status $(cat "$work/board-status"), not 129"
# Nothing saved: no directory left, the line kept.
[ "$(ls -A "$work/spool")" = sessions.log ] || fail "the spool holds $(ls -A "$work/spool")"
grep -qE " saved=0 status=129 node=3 handle=Zq charset=cp437$" "$work/spool/sessions.log" ||
    fail "sessions.log holds '$(cat "$work/spool/sessions.log")'"
echo "PASS (ended ${ended_ms} ms after the client was killed)"
