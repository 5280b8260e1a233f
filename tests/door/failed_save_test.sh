#!/bin/bash
# A save the door cannot make (its file size limit one block, so the 2,000 bytes fail with
# EFBIG): the caller sees the program's message alone and no path of the board's, the door ends
# with status 1, its standard error (the board's capture) holds the one line with the path and
# the reason, and the session's log line gives the reason by its errno name.
source "$(dirname "$0")/common.sh"

printf '#!/bin/sh\nulimit -f 1 || exit 1\nexec %q "$@"\n' "$program" > "$work/limited"
chmod +x "$work/limited"
program=$work/limited
start_pane 80 25
start_board_and_caller 80 25
wait_for_door_text "Press any key to continue" 30 25
t send-keys -t door Space
wait_for_door_text "Exit Application" 30 20
door_carousel_taking_keys
t send-keys -t door Enter
wait_for_door_text "Handle    :" 5 14
t send-keys -t door -l Zq
for _ in $(seq 29); do t send-keys -t door Enter; done
wait_for_door_text "Save this application? (Y/N/ESC)" 5 13
t send-keys -t door y
deadline=$((SECONDS + 15))
while [ ! -s "$work/board-status" ] && [ "$SECONDS" -le "$deadline" ]; do sleep 0.1; done
[ "$(cat "$work/board-status" 2>/dev/null)" = 1 ] || fail "the door ended with '$(cat "$work/board-status" 2>/dev/null)', not 1"
door_text | grep -qF "Error creating application!" || fail "the caller did not see the program's message"
door_text | grep -qF -e "$work" -e "cannot write" && fail "the caller was shown a path or the reason"
# The session's directory, from its log line (a session that saved nothing leaves none behind).
session_dir=$work/spool/$(sed -n 's/.* dir=\([^ ]*\) .*/\1/p' "$work/spool/sessions.log" | tail -n 1)
[ ! -e "$session_dir" ] || fail "the session that saved nothing left $session_dir"
want="telvo-appgen: cannot write $session_dir/Zq-Artist.app: File too large"
grep -qxF "$want" "$work/board-err" || fail "the board's capture holds '$(cat "$work/board-err")', not '$want'"
grep -Eq " saved=0 status=1 node=3 handle=Zq charset=[a-z0-9-]+ error=EFBIG$" "$work/spool/sessions.log" ||
    fail "sessions.log holds '$(cat "$work/spool/sessions.log")'"
echo "PASS"
