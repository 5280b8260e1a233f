#!/bin/bash
# Ctrl-C, SIGTERM, SIGHUP, SIGUSR1, SIGXCPU, SIGIO and a real-time signal at different points of the run each give
# the terminal back as it was found (settings, cursor, normal screen) and end with status 128 + the signal.
source "$(dirname "$0")/common.sh"

start_pane 80 25

# SIGTERM while the pulsing wait runs its tick.
launch
wait_for_text "Press any key to continue" 30 25
kill -TERM "$(cat "$work/pid")"
expect_terminal_given_back 143
pane_text | grep -qF "Press any key" && fail "the program's screen was left on the normal screen"

# Ctrl-C in the carousel behind a 100 KB paste, which the carousel takes one key per pass: the
# terminal must be read ahead for the Ctrl-C to reach it. Standard input is not the terminal
# here, so the keys come from /dev/tty.
t send-keys -t test C-l
launch_to_carousel "< /dev/null"
head -c 75000 /dev/urandom | base64 -w 0 > "$work/paste"
t load-buffer "$work/paste"
t paste-buffer -t test
t send-keys -t test C-c
expect_terminal_given_back 130

# SIGHUP while the splash fades in (its signature is drawn from the start of the fade).
launch
wait_for_text "lm!" 10 24
kill -HUP "$(cat "$work/pid")"
expect_terminal_given_back 129

# Signals that end a process by default and that the program has no use for: SIGUSR1 in the
# carousel, SIGXCPU (the kernel's, past ulimit -t) in a form.
t send-keys -t test C-l
launch
past_the_splash
kill -USR1 "$(cat "$work/pid")"
expect_terminal_given_back 138
t send-keys -t test C-l
launch_to_carousel
t send-keys -t test Enter
wait_for_text "Handle    :" 5 14
kill -XCPU "$(cat "$work/pid")"
expect_terminal_given_back 152

# SIGIO, which ends a process by default though it names an event, in the carousel.
t send-keys -t test C-l
launch
past_the_splash
kill -IO "$(cat "$work/pid")"
expect_terminal_given_back 157

# A real-time signal (SIGRTMIN + 6, 40) in a form, the program started by dash: unlike bash, dash
# puts no terminal mode back after a command dies of a signal, so raw mode left behind would show.
t send-keys -t test C-l
rm -f "$work/before" "$work/after" "$work/status" "$work/pid"
type_line "dash -c 'stty -g > $work/before; dash -c \"echo \\\$\\\$ > $work/pid; exec env COLORTERM=truecolor $program\"; echo \$? > $work/status; stty -g > $work/after'"
wait_for_file "$work/pid" 10
past_the_splash
carousel_taking_keys
t send-keys -t test Enter
wait_for_text "Handle    :" 5 14
kill -40 "$(cat "$work/pid")"
expect_terminal_given_back 168
echo "PASS"
