#!/bin/bash
# The carousel in a real terminal: caption and ticker at their cells, Right and Left change the
# role, and Enter on Exit ends the program with status 0, leaving the sign-off line in light blue
# on the normal screen.
source "$(dirname "$0")/common.sh"

marquee="Telvo Application Generator v1.0   Programed by Sir Quimby  Layout by Lumo  Special thanks to The help of Glimwick, Pyxel, and Ombrine.  "

start_pane 80 25
launch
past_the_splash

# The caption is centred on row 20; the ticker fills row 16 from column 25 to 57 with a window
# of the credits text.
row20=$(pane_text 20)
[ "${row20:32:16}" = "Exit Application" ] || fail "caption not at columns 33-48: '$row20'"
row16=$(pane_text 16)
window=${row16:24:33}
case "$marquee$marquee" in
*"$window"*) ;;
*) fail "row 16 columns 25-57 are not the ticker: '$window'" ;;
esac

carousel_taking_keys
t send-keys -t test Left
wait_for_text "Exit Application" 5 20

# Enter opens the exit screen; a key typed at once ends its wait.
t send-keys -t test Enter x
expect_terminal_given_back 0
t capture-pane -p -e -t test | grep -qF $'\e[38;2;85;85;255mProgrammed by Sir Quimby \xe2\x96\xa0 TeLVO 3e3' ||
    fail "the light-blue sign-off line is not on the normal screen"
echo "PASS"
