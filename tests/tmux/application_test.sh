#!/bin/bash
# An application filled in and saved in a real terminal: Right to Artist, Enter opens the form,
# "Zq" goes into the Handle field, Enter walks every field to the save prompt, and "y" writes
# Zq-Artist.app in the current directory with the page as it stood.
source "$(dirname "$0")/common.sh"

start_pane 80 25
type_line "cd $work"
launch_to_carousel

t send-keys -t test Enter
wait_for_text "Handle    :" 5 14
t send-keys -t test -l "Zq"
wait_for_text "Handle    : Zq.................." 5 14
[ "$(t display -p -t test '#{cursor_flag}')" = 1 ] || fail "no cursor while the form is open"
for _ in $(seq 29); do t send-keys -t test Enter; done
wait_for_text "Save this application? (Y/N/ESC)" 5 13
t send-keys -t test y
wait_for_file "$work/Zq-Artist.app" 5
wait_for_text "Artist Application" 5 20

size=$(stat -c %s "$work/Zq-Artist.app")
[ "$size" = 2000 ] || fail "Zq-Artist.app holds $size bytes, not 2000"
# Row 14 of the page (bytes 1040-1119) is the Handle row with what was typed.
handle=$(dd if="$work/Zq-Artist.app" bs=1 skip=1040 count=32 2>/dev/null)
[ "$handle" = "Handle    : Zq.................." ] || fail "Handle row in the file: '$handle'"
# Row 13, where the prompt stood, is blank again.
prompt_row=$(dd if="$work/Zq-Artist.app" bs=1 skip=960 count=80 2>/dev/null | tr -d ' ')
[ -z "$prompt_row" ] || fail "row 13 of the file is not blank: '$prompt_row'"
[ "$(ls -A "$work" | grep -c '^\.Zq-Artist\.app\.')" = 0 ] || fail "a temporary file was left behind"

t send-keys -t test Left
wait_for_text "Exit Application" 5 20
t send-keys -t test Enter x
expect_terminal_given_back 0
echo "PASS"
