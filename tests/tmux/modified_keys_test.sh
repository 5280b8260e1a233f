#!/bin/bash
# Modified keys as the PC gave them: Ctrl and Alt with an arrow move nothing in the carousel;
# Alt with a letter, and Alt+] with the typing after it, are ignored in a field (the form stays
# open with its text) and at the save prompt (the prompt stays); so are Alt+Enter, Alt+Backspace
# and Alt+Tab (ESC and the control byte at once) in a field and Alt+Enter in the carousel on Exit;
# Ctrl-\ types character 28 instead of quitting the program.
source "$(dirname "$0")/common.sh"

start_pane 80 25
type_line "cd $work"
launch_to_carousel   # leaves the carousel on Artist

# The carousel takes one key a pass, in order: had Ctrl+Right or Alt+Right moved it, the plain
# Right after them would not end on Lit.
t send-keys -t test C-Right M-Right C-Left Right
wait_for_text "Lit Application" 10 20
row_shows_within "Coder Application" 20 20 && fail "a modified arrow moved the carousel"

t send-keys -t test Enter
wait_for_text "Handle    :" 5 14
t send-keys -t test -l "Ab"
t send-keys -t test M-x 'C-\'
# Alt+Enter, Alt+Backspace (DEL and BS) and Alt+Tab: had any been Escape and then the key, the
# form would be gone (or its field cleared, the cursor moved).
t send-keys -t test M-Enter M-BSpace M-Tab
t send-keys -t test -H 1b 08
t send-keys -t test -l "c"
# Ctrl-\ is character 28, which code page 437 shows as a right angle.
wait_for_text "Handle    : Ab∟c" 5 14
[ "$(t display -p -t test '#{cursor_flag}')" = 1 ] || fail "the form closed"
# Alt+] (ESC ], which opens a control string) is ignored and the typing after it is typed: sent
# apart, and in one go with it. A string whose ST comes late ("\" 0.3 s after its ESC) never
# closes the form as Escape; the late "\" is typed. A C1 CSI typed as UTF-8 goes whole with its
# parameters ("31m").
t send-keys -t test M-]
t send-keys -t test -l "ab"
t send-keys -t test M-] c d
t send-keys -t test -H 1b 5d 30 3b 78 79 1b
sleep 0.3
t send-keys -t test -l '\'
t send-keys -t test -l $'\u009b31me'
wait_for_text "Handle    : Ab∟cabcd\\e" 5 14
[ "$(t display -p -t test '#{cursor_flag}')" = 1 ] || fail "the form closed"
for _ in $(seq 25); do t send-keys -t test Enter; done
wait_for_text "Save this application? (Y/N/ESC)" 5 13
t send-keys -t test M-y
# The prompt is written again after an ignored key; had Alt+y been Escape then "y", the prompt
# would be gone and a "y" typed into the last field.
row_shows_within "Save this application? (Y/N/ESC)" 10 13 || fail "Alt+y left the prompt"
t send-keys -t test n
wait_for_text "Lit Application" 5 20
[ -z "$(ls -A "$work" | grep -v '^run.sh$\|^before$\|^pid$')" ] || fail "a file was written: $(ls -A "$work")"

t send-keys -t test Left Left
wait_for_text "Exit Application" 10 20
# Alt+Enter on Exit opens no exit screen: the Right after it moves the carousel on to Artist
# (had the exit screen opened, Right would have ended its wait and the program).
t send-keys -t test M-Enter Right
wait_for_text "Artist Application" 10 20
t send-keys -t test Left
wait_for_text "Exit Application" 10 20
t send-keys -t test Enter x
expect_terminal_given_back 0
echo "PASS"
