#!/bin/bash
# A stop the program does not see coming (kill -STOP, not Ctrl-Z) in a form, from the shell of an
# interactive terminal: after fg the terminal is taken again (raw mode, no echo, keys read at
# once) and the form repainted whole; continued while the shell owns the terminal, the program
# draws nothing over the shell until fg.
source "$(dirname "$0")/common.sh"

start_pane 80 25
tty=$(t display -p -t test '#{pane_tty}')
raw_mode() { stty -F "$tty" -a | grep -qE '(^| )-icanon( |$)' && stty -F "$tty" -a | grep -qE '(^| )-echo( |$)'; }

launch_to_carousel
t send-keys -t test Enter
wait_for_text "Handle    :" 5 14
group=$(ps -o pgid= -p "$(cat "$work/pid")" | tr -d ' ')

# kill -STOP, then fg.
kill -STOP -- "-$group"
wait_for_text "Stopped" 10
type_line "fg"
wait_for_no_text "Stopped" 10
wait_for_text "Handle    :" 10 14
raw_mode || fail "raw mode not taken again after fg: $(stty -F "$tty" -a | tr '\n' ' ')"
t send-keys -t test -l "Zq"
wait_for_text "Handle    : Zq.................." 5 14

# kill -STOP, kill -CONT from the shell that owns the terminal, then fg.
kill -STOP -- "-$group"
wait_for_text "Stopped" 10
type_line "kill -CONT -$group; echo continued-in-background"
wait_for_text "continued-in-background" 10
sleep 1
pane_text | grep -qF "continued-in-background" || fail "the program drew over the shell while in the background"
# (the shell's line editor has its own raw mode at the prompt: the mode tells nothing here)
type_line "fg"
wait_for_no_text "continued-in-background" 10
wait_for_text "Handle    : Zq.................." 10 14
raw_mode || fail "raw mode not taken again after fg: $(stty -F "$tty" -a | tr '\n' ' ')"
t send-keys -t test -l "x"
wait_for_text "Handle    : Zqx................." 5 14

t send-keys -t test Escape
wait_for_text "Artist Application" 5 20
t send-keys -t test Left
wait_for_text "Exit Application" 5 20
t send-keys -t test Enter x
expect_terminal_given_back 0
echo "PASS"
