#!/bin/bash
# Rough handling in a real terminal: Ctrl-Z and fg during the fade, hundreds of resizes during
# the intro and in a form, and a 1 MB paste into a field. The program survives each, and the
# screen is right afterwards.
source "$(dirname "$0")/common.sh"

# Resizes the window back and forth COUNT times (each one a SIGWINCH), ending at 80 x 25.
resize_storm() {
    local count=$1 i
    for ((i = 0; i < count; i++)); do
        if ((i % 2)); then t resize-window -t test -x 80 -y 25; else t resize-window -t test -x 97 -y 30; fi
    done
    t resize-window -t test -x 80 -y 25
}

start_pane 80 25
type_line "cd $work"
launch

# Ctrl-Z during the fade gives the terminal back to the shell; fg takes it again and repaints.
# (The shell may see the wrapper script stop before the program has left the alternate screen,
# and print "Stopped" there; so the program's own state is what is waited for.)
wait_for_text "lm!" 10 24
t send-keys -t test C-z
wait_until_stopped 10
[ "$(t display -p -t test '#{alternate_on}')" = 0 ] || fail "the stopped program kept the alternate screen"
[ "$(t display -p -t test '#{cursor_flag}')" = 1 ] || fail "the stopped program left the cursor hidden"
type_line "fg"
wait_for_text "lm!" 10 24
wait_for_text "Press any key to continue" 30 25
pane_text | grep -qF "run.sh" && fail "the shell's lines were not painted over after fg"

# A stop that reaches the program only after the shell has taken the terminal back (here the
# wrapper script is stopped first): the program still gives the screen back, stops, and the one
# fg brings it back.
wrapper=$(ps -o ppid= -p "$(cat "$work/pid")" | tr -d ' ')
kill -STOP "$wrapper"
program_group=$(ps -o pgid= -p "$(cat "$work/pid")" | tr -d ' ')
for _ in $(seq 100); do
    [ "$(ps -o tpgid= -p "$(cat "$work/pid")" | tr -d ' ')" != "$program_group" ] && break
    sleep 0.1
done
[ "$(ps -o tpgid= -p "$(cat "$work/pid")" | tr -d ' ')" != "$program_group" ] || fail "the shell did not take the terminal"
kill -TSTP "$(cat "$work/pid")"
wait_until_stopped 10
[ "$(t display -p -t test '#{alternate_on}')" = 0 ] || fail "the late stop kept the alternate screen"
[ "$(t display -p -t test '#{cursor_flag}')" = 1 ] || fail "the late stop left the cursor hidden"
type_line "fg"
wait_for_text "Press any key to continue" 10 25

# A storm of resizes during the blank pause and the intro.
t send-keys -t test Space
wait_for_no_text "Press any key to continue" 10 25
resize_storm 300
wait_for_text "Exit Application" 30 20
case "$(pane_text 6)" in *█*) ;; *) fail "after the storm, no logo on row 6: '$(pane_text 6)'" ;; esac
row20=$(pane_text 20)
[ "${row20:32:16}" = "Exit Application" ] || fail "after the storm, the caption moved: '$row20'"

# A storm in a form, then a 1 MB paste into its first field; Escape after it closes the form.
carousel_taking_keys
t send-keys -t test Enter
wait_for_text "Handle    :" 5 14
t send-keys -t test -l "Ab"
wait_for_text "Handle    : Ab.................." 5 14
resize_storm 300
wait_for_text "Handle    : Ab.................." 5 14
row15=$(pane_text 15)
[ "${row15:0:12}" = "Real Name : " ] || fail "after the storm the form is not whole: '$(pane_text 15)'"

head -c 1048576 /dev/zero | tr '\0' 'x' > "$work/paste"
t load-buffer "$work/paste"
t paste-buffer -t test
# What comes while the read-ahead is full is dropped, an Escape right behind the paste with it:
# Escape is pressed again until the form has taken the pasted keys it kept and closes.
for _ in $(seq 120); do
    t send-keys -t test Escape
    row_shows_within "Artist Application" 10 20 && break
done
wait_for_text "Artist Application" 1 20
row14=$(pane_text 14)
case "$row14" in "Handle    :"*) fail "the form is still open after the paste and Escape" ;; esac

# The terminal may still be handing over the rest of the paste, which is dropped, and a key among
# it with it: Left is pressed again only while the carousel has plainly not taken it.
for _ in $(seq 30); do
    t send-keys -t test Left
    row_shows_within "Exit Application" 20 20 && break
    row_shows_within "Artist Application" 0 20 || fail "the carousel left Artist but not for Exit: '$(pane_text 20)'"
done
wait_for_text "Exit Application" 1 20
t send-keys -t test Enter x
expect_terminal_given_back 0
echo "PASS"
