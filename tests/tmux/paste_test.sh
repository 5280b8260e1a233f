#!/bin/bash
# Long pastes in a real terminal: Ctrl-C behind a 2 MiB paste in the carousel (which takes about
# thirteen keys a second) ends the program at once with status 130, and a 60 KiB paste into a form
# still fills its fields: each field's text, then Enter, for every field to the save prompt.
source "$(dirname "$0")/common.sh"

start_pane 80 25
type_line "cd $work"

launch_to_carousel
head -c 1572864 /dev/urandom | base64 -w 0 > "$work/paste"
[ "$(stat -c %s "$work/paste")" = 2097152 ] || fail "the paste is not 2 MiB"
t load-buffer "$work/paste"
t paste-buffer -t test
start=$SECONDS
t send-keys -t test C-c
expect_terminal_given_back 130
[ $((SECONDS - start)) -le 10 ] || fail "Ctrl-C took $((SECONDS - start)) s to end the program"

t send-keys -t test C-l
launch_to_carousel
t send-keys -t test Enter
wait_for_text "Handle    :" 5 14
# 29 fields of 2,100 letters and an Enter each: 60,929 bytes.
: > "$work/form-paste"
for field in $(seq 29); do
    head -c 2100 /dev/zero | tr '\0' "$(printf "\\$(printf %03o $((64 + field)))")" >> "$work/form-paste"
    printf '\r' >> "$work/form-paste"
done
t load-buffer "$work/form-paste"
t paste-buffer -t test
wait_for_text "Save this application? (Y/N/ESC)" 30 13
wait_for_text "Handle    : AAAAAAAAAAAAAAAAAAAA" 5 14
wait_for_text "Real Name : BBBBBBBBBBBBBBBBBBBB" 5 15
t send-keys -t test y
# The file is named by the Handle's first two characters.
wait_for_file "$work/AA-Artist.app" 10
handle=$(dd if="$work/AA-Artist.app" bs=1 skip=1040 count=32 2>/dev/null)
[ "$handle" = "Handle    : AAAAAAAAAAAAAAAAAAAA" ] || fail "Handle row in the file: '$handle'"
t send-keys -t test Left
wait_for_text "Exit Application" 5 20
t send-keys -t test Enter x
expect_terminal_given_back 0
echo "PASS"
