#!/bin/bash
# A window one row short in the middle of a form (80 x 24, as a tmux pane inside a terminal of 25
# rows is): the notice says what is needed and how to get there and away, the keys typed behind it
# ("zz", then "y") are dropped, and once the window is 80 x 25 again the form is drawn as it was
# and goes on taking keys. Nothing was saved.
source "$(dirname "$0")/common.sh"

start_pane 80 25
type_line "cd $work"
launch_to_carousel
t send-keys -t test Enter
wait_for_text "Handle    :" 5 14
handle_row=$(pane_text 14)

t resize-window -t test -x 80 -y 24
wait_for_text "telvo-appgen needs a terminal of 80 x 25." 10
notice=$(pane_text | sed 's/^ *//; s/ *$//' | grep .)
want=$(printf '%s\n' "telvo-appgen needs a terminal of 80 x 25." "This one is 80 x 24." \
    "Make the window 25 rows tall (in tmux: tmux set status off)." "Ctrl-C quits.")
[ "$notice" = "$want" ] || fail "the notice reads '$notice', expected '$want'"
t send-keys -t test -l zz
t send-keys -t test y
sleep 0.5  # what the program does with keys it takes comes at once; nothing is to come

t resize-window -t test -x 80 -y 25
wait_for_text "Handle    :" 10 14
[ "$(pane_text 14)" = "$handle_row" ] || fail "the Handle field reads '$(pane_text 14)', was '$handle_row'"
pane_text | grep -qF "needs a terminal" && fail "the notice is still on the screen"
[ -z "$(cd "$work" && ls -A | grep '\.app')" ] || fail "something was saved: $(ls -A "$work")"

# The form goes on where it stood.
t send-keys -t test -l Qx
wait_for_text "Qx" 5 14
t send-keys -t test C-c
expect_terminal_given_back 130
[ -z "$(cd "$work" && ls -A | grep '\.app')" ] || fail "something was saved: $(ls -A "$work")"
echo "PASS"
