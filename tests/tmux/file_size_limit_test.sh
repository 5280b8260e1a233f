#!/bin/bash
# A save past the file size limit in a real terminal: after `ulimit -f 1` in the shell, the
# kernel refuses the application's bytes past the first 1,024. The program ends on the file
# error path (the message, status 1, the terminal given back) rather than dying of SIGXFSZ, and
# the earlier Zq-Artist.app and nothing else is left.
source "$(dirname "$0")/common.sh"

start_pane 80 25
type_line "cd $work"
printf 'an earlier application' > "$work/Zq-Artist.app"
chmod 0600 "$work/Zq-Artist.app"
type_line "ulimit -f 1"
launch_to_carousel

t send-keys -t test Enter
wait_for_text "Handle    :" 5 14
t send-keys -t test -l "Zq"
wait_for_text "Handle    : Zq.................." 5 14
for _ in $(seq 29); do t send-keys -t test Enter; done
wait_for_text "Save this application? (Y/N/ESC)" 5 13
t send-keys -t test y
expect_terminal_given_back 1
pane_text | grep -qF "Error creating application!" || fail "no error message after the failed save"

[ "$(cat "$work/Zq-Artist.app")" = "an earlier application" ] || fail "the earlier Zq-Artist.app was changed"
[ "$(stat -c %a "$work/Zq-Artist.app")" = 600 ] || fail "the earlier Zq-Artist.app changed its mode"
[ "$(ls -A "$work" | grep -c '^\.Zq-Artist\.app\.')" = 0 ] || fail "a temporary file was left behind: $(ls -A "$work")"
echo "PASS"
