#!/bin/bash
# A dumb terminal gets the plain conversation, with a line that says why, and nothing drawn.
# Terminals the program cannot draw in are told so in one line before anything is drawn:
# a locale whose character set is not UTF-8, and a terminal that is not the program's controlling
# terminal (started by setsid, neither Ctrl-C nor a hang-up would reach it). The C locale runs as ever, and a terminal far too
# small for the size notice still shows the size needed.
source "$(dirname "$0")/common.sh"

start_pane 80 25
type_line "TERM=dumb $program; echo status=\$?"
wait_for_text "Which role do you apply for?" 10
pane_text | grep -qF "This terminal (TERM=dumb) cannot show the full screen" || fail "no TERM=dumb line"
[ "$(t display -p -t test '#{alternate_on}')" = 0 ] || fail "the alternate screen was taken with TERM=dumb"
type_line ""
wait_for_text "status=0" 10
pane_text | grep -qF "Goodbye." || fail "an empty answer to the role question did not leave"

if localedef -i en_US -f ISO-8859-1 "$work/locales/en_US.ISO-8859-1" >/dev/null 2>&1 ||
   [ -d "$work/locales/en_US.ISO-8859-1" ]; then
    t send-keys -t test C-l
    type_line "LOCPATH=$work/locales LC_ALL=en_US.ISO-8859-1 $program; echo status=\$?"
    wait_for_text "status=2" 10
    pane_text | grep -qF "needs a UTF-8 terminal, and the locale's character set is ISO-8859-1" ||
        fail "no line about the locale"
    pane_text | grep -qF "LC_ALL=C.UTF-8" || fail "the line does not say how to ask for UTF-8"
else
    echo "note: localedef could not build an ISO-8859-1 locale here; that case is left to the unit tests"
fi

# Under setsid the program has no controlling terminal, though its standard streams are the pane's.
t send-keys -t test C-l
type_line "setsid -w $program 2> $work/err; echo status=\$?"
wait_for_text "status=2" 10
[ "$(wc -l < "$work/err")" = 1 ] && grep -qF "telvo-appgen: has no controlling terminal (started by setsid?)" "$work/err" ||
    fail "standard error under setsid was: $(cat "$work/err")"
[ "$(t display -p -t test '#{alternate_on}')" = 0 ] || fail "the alternate screen was taken under setsid"
[ "$(t display -p -t test '#{cursor_flag}')" = 1 ] || fail "the cursor was hidden under setsid"

# The C locale draws as ever; in 10 x 3 the notice shrinks to the size needed.
t resize-window -t test -x 10 -y 3
t send-keys -t test C-l
type_line "LC_ALL=C $program"
wait_for_text "80x25" 10
t resize-window -t test -x 80 -y 25
wait_for_text "Press any key to continue" 30 25
t send-keys -t test C-c
wait_for_text '$' 10
echo "PASS"
