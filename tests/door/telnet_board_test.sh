#!/bin/bash
# The door end to end with a real client: the test board accepts Debian's telnet client (in a
# pane that shows code page 437) and runs the door on the accepted socket. The splash, the
# carousel and the Artist form show the same text as the terminal program's in a UTF-8 pane;
# "Zq", 29 Enters and "y" save Zq-Artist.app in the session's directory of the spool, byte for
# byte the terminal's, and the session's line goes into sessions.log.
source "$(dirname "$0")/common.sh"

# The screens of the terminal program, the reference, in the pane "test".
start_pane 80 25
mkdir -p "$work/terminal"
type_line "cd $work/terminal"
launch
start_board_and_caller 80 25

wait_for_text "Press any key to continue" 30 25
wait_for_door_text "Press any key to continue" 30 25
# The splash's picture stands still once the prompt is up (the stars apart, which twinkle).
sleep 0.5
splash_terminal=$(pane_text | tr -d '\n' | tr -c '▄▀█▓▒░\n' ' ')
splash_door=$(door_text | tr -d '\n' | tr -c '▄▀█▓▒░\n' ' ')
[ "$splash_terminal" = "$splash_door" ] || fail "the door's splash differs from the terminal's"
[ "$(pane_text 25)" = "$(door_text 25)" ] || fail "the splash's prompt row differs: '$(door_text 25)'"

t send-keys -t test Space
t send-keys -t door Space
wait_for_text "Exit Application" 30 20
wait_for_door_text "Exit Application" 30 20
carousel_taking_keys
door_carousel_taking_keys
sleep 0.5
# Row 16 is the ticker, which scrolls on its own time.
[ "$(pane_text | sed 16d)" = "$(door_text | sed 16d)" ] ||
    fail "the door's carousel differs: $(diff <(pane_text) <(door_text))"

t send-keys -t test Enter
t send-keys -t door Enter
wait_for_text "Handle    :" 5 14
wait_for_door_text "Handle    :" 5 14
t send-keys -t test -l "Zq"
t send-keys -t door -l "Zq"
wait_for_text "Handle    : Zq.................." 5 14
wait_for_door_text "Handle    : Zq.................." 5 14
[ "$(pane_text)" = "$(door_text)" ] || fail "the door's Artist form differs: $(diff <(pane_text) <(door_text))"
[ "$(t display -p -t door '#{cursor_x},#{cursor_y},#{cursor_flag}')" = \
  "$(t display -p -t test '#{cursor_x},#{cursor_y},#{cursor_flag}')" ] || fail "the cursor differs"

for _ in $(seq 29); do
    t send-keys -t test Enter
    t send-keys -t door Enter
done
wait_for_text "Save this application? (Y/N/ESC)" 5 13
wait_for_door_text "Save this application? (Y/N/ESC)" 5 13
t send-keys -t test y
t send-keys -t door y
wait_for_file "$work/terminal/Zq-Artist.app" 5
deadline=$((SECONDS + 5))
until saved=$(ls "$work"/spool/*/Zq-Artist.app 2>/dev/null) && [ -s "$saved" ]; do
    [ "$SECONDS" -le "$deadline" ] || fail "no Zq-Artist.app in the spool"
    sleep 0.1
done
cmp "$work/terminal/Zq-Artist.app" "$saved" || fail "the door's Zq-Artist.app differs from the terminal's"
session_dir=$(dirname "$saved")
[ "$(stat -c %a "$session_dir")" = 700 ] || fail "the session's directory is not mode 0700"
case "${session_dir##*/}" in
    [0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]T[0-9][0-9][0-9][0-9][0-9][0-9]Z-????????) ;;
    *) fail "the session's directory is named '${session_dir##*/}'" ;;
esac

t send-keys -t test Left
t send-keys -t door Left
wait_for_door_text "Exit Application" 5 20
t send-keys -t door Enter x
deadline=$((SECONDS + 10))
while [ ! -s "$work/board-status" ]; do
    [ "$SECONDS" -le "$deadline" ] || fail "the door did not end after the exit screen"
    sleep 0.1
done
[ "$(cat "$work/board-status")" = 0 ] || fail "the door ended with status $(cat "$work/board-status")"
# The sign-off on the caller's screen, and the session's line in the log.
wait_for_door_text "Programmed by Sir Quimby" 5
line=$(cat "$work/spool/sessions.log")
[[ "$line" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\ client=127\.0\.0\.1\ dir=${session_dir##*/}\ saved=1\ status=0\ node=3\ handle=Zq\ charset=cp437$ ]] ||
    fail "sessions.log holds '$line'"
t send-keys -t test Enter x
expect_terminal_given_back 0
echo "PASS"
