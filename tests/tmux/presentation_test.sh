#!/bin/bash
# The presentation in a real terminal, stage by stage: the splash, the prompt of the key wait,
# the intro's logo over the frame, a role title after Right, the exit screen, and the sign-off
# line left in light blue on the normal screen.
source "$(dirname "$0")/common.sh"

start_pane 80 25
launch
# The splash: its signature on row 24 is drawn (the palette fades in around it).
wait_for_text "lm!" 10 24
wait_for_text "Press any key to continue" 30 25
row25=$(pane_text 25)
[ "${row25:23:25}" = "Press any key to continue" ] || fail "the prompt is not at columns 24-48: '$row25'"
t send-keys -t test Space

# The intro ends with the logo's top row on row 6 and the frame from row 14; the first caption
# follows.
wait_for_text "Use Left and Right Keys to Move" 30 20
logo=$(pane_text 6)
case "$logo" in *█*) ;; *) fail "no block lettering of the logo on row 6: '$logo'" ;; esac
[ -z "$(pane_text 13 | tr -d ' ')" ] || fail "row 13 is not blank after the intro"
wait_for_text "Exit Application" 10 20

# Right puts the Artist title, standing on row 11 with the artist's initials.
carousel_taking_keys
wait_for_text "rx!" 5 11

# The exit screen: the panel of instructions rolls down under the lettering.
t send-keys -t test Left
wait_for_text "Exit Application" 5 20
t send-keys -t test Enter
wait_for_text "Zip up your application" 5
wait_for_text "(555) 013-" 5
[ "$(t display -p -t test '#{cursor_flag}')" = 0 ] || fail "the cursor shows on the exit screen"
t send-keys -t test Space
expect_terminal_given_back 0
t capture-pane -p -e -t test | grep -qF $'\e[38;2;85;85;255mProgrammed by Sir Quimby \xe2\x96\xa0 TeLVO 3e3' ||
    fail "the light-blue sign-off line is not on the normal screen"
echo "PASS"
