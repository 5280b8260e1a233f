#!/bin/bash
# A caller the door cannot serve (the drop file's emulation 0: ASCII only) is told so on their
# own connection, in one line, as well as on the board's standard error; the door ends with
# status 2 and makes no session directory. So is a caller whose board's spool has a symbolic
# link for its log.
source "$(dirname "$0")/common.sh"

start_pane 80 25
export TELVO_TEST_BOARD_EMULATION=0
start_board_and_caller 80 25
wait_for_door_text "the caller's terminal has no ANSI;" 10
deadline=$((SECONDS + 5))
while [ ! -s "$work/board-status" ]; do
    [ "$SECONDS" -le "$deadline" ] || fail "the door did not end"
    sleep 0.1
done
[ "$(cat "$work/board-status")" = 2 ] || fail "the door ended with status $(cat "$work/board-status"), not 2"
grep -qxF "telvo-appgen: the caller's terminal has no ANSI; this door needs ANSI colour, 80 x 25, code page 437" \
    "$work/board-err" || fail "standard error holds '$(cat "$work/board-err")'"
[ -z "$(ls -A "$work/spool")" ] || fail "the spool holds $(ls -A "$work/spool")"

# A spool whose sessions.log is a symbolic link (to a file elsewhere): refused before the session,
# nothing written through the link.
rm -rf "$work/spool" "$work/board-status" "$work/board-pid"
t kill-session -t door
mkdir -p "$work/spool"
ln -s "$work/elsewhere" "$work/spool/sessions.log"
unset TELVO_TEST_BOARD_EMULATION
start_board_and_caller 80 25
wait_for_door_text "is a symbolic link" 10
deadline=$((SECONDS + 5))
while [ ! -s "$work/board-status" ]; do
    [ "$SECONDS" -le "$deadline" ] || fail "the door did not end"
    sleep 0.1
done
[ "$(cat "$work/board-status")" = 2 ] || fail "the door ended with status $(cat "$work/board-status"), not 2"
grep -qF "sessions.log is a symbolic link; the door writes its log only into a file of its own" "$work/board-err" ||
    fail "standard error holds '$(cat "$work/board-err")'"
[ ! -e "$work/elsewhere" ] || fail "something was written through the link"
[ "$(ls -A "$work/spool")" = sessions.log ] || fail "the spool holds $(ls -A "$work/spool")"
echo "PASS"
