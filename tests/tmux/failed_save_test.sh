#!/bin/bash
# A save into a directory the user may not write, standard error going to a file: the screen
# says what the program says and nothing more, the status is 1, and the file holds the one line
# that names the file and the system's reason.
source "$(dirname "$0")/common.sh"

# Root may write any directory of its own: sysfs takes no new file from anyone.
closed=/sys
if [ "$(id -u)" != 0 ]; then
    closed=$work/closed
    mkdir "$closed"
    chmod a-w "$closed"
fi
start_pane 80 25
type_line "cd $closed"
launch "2>$work/errors"
past_the_splash
carousel_taking_keys
t send-keys -t test Enter
wait_for_text "Handle    :" 5 14
t send-keys -t test -l Zq
for _ in $(seq 80); do
    row_shows_within "Save this application? (Y/N/ESC)" 1 13 && break
    t send-keys -t test Enter
done
wait_for_text "Save this application? (Y/N/ESC)" 5 13
t send-keys -t test y
expect_terminal_given_back 1
pane_text | grep -qF "Error creating application!" || fail "the program's message is not on the screen"
pane_text | grep -qF "cannot write" && fail "the reason reached the screen"
want="telvo-appgen: cannot write $closed/Zq-Artist.app: Permission denied"
[ "$(cat "$work/errors")" = "$want" ] || fail "standard error holds '$(cat "$work/errors")', expected '$want'"
[ "$closed" = /sys ] || chmod u+w "$closed"
echo "PASS"
