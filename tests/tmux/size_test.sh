#!/bin/bash
# Terminal size: at 80 x 24 a notice says what is needed while the program goes on; once the
# window is 80 x 25 the program's screen is there, and a larger window shows it centred.
source "$(dirname "$0")/common.sh"

start_pane 80 24
launch
wait_for_text "needs a terminal of 80 x 25" 10
wait_for_text "This one is 80 x 24" 1

t resize-window -t test -x 80 -y 25
wait_for_text "Press any key to continue" 30 25
pane_text | grep -qF "needs a terminal" && fail "the notice is still on the screen"
[ "$(pane_text 25)" = "$(printf '%23s%s' '' 'Press any key to continue')" ] || fail "row 25 is not the program's"

# 100 x 31: the screen's rows 1-25 stand on rows 4-28, its columns 1-80 on columns 11-90.
t resize-window -t test -x 100 -y 31
wait_for_text "Press any key to continue" 10 28
[ "$(pane_text 28)" = "$(printf '%33s%s' '' 'Press any key to continue')" ] || fail "the screen is not centred"

t send-keys -t test C-c
expect_terminal_given_back 130
echo "PASS"
