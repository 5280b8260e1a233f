#!/bin/bash
# A caller without ANSI (the drop file's emulation 0: ASCII only) gets the plain lines over
# telnet, with a line saying why, no escape character, and the program's file for the same answers.
# A caller whose board's spool has a symbolic link for its log, or a FIFO, is told only that
# nothing can be saved (the sysop reads why on standard error), status 2; a spool that does not
# exist ends with status 1 and the same line; a FIFO as the drop file is refused within 1 s.
source "$(dirname "$0")/common.sh"

start_pane 80 25
board_options=(--emulation=0)
start_board_and_caller 80 25
t pipe-pane -O -t door "cat >> $work/caller-bytes"
wait_for_door_text "Which role do you apply for?" 10
door_text | grep -qF "Your terminal has no ANSI, so the application goes on in plain lines." ||
    fail "no line saying why the lines are plain"
# The Artist form: "Ab", "Session 1", the other 27 fields empty; saved; then an empty answer leaves.
t send-keys -t door -l 1
t send-keys -t door Enter
wait_for_door_text "Field 1 of 29, Handle: up to 20 characters." 10
for answer in Ab "Session 1"; do
    t send-keys -t door -l "$answer"
    t send-keys -t door Enter
done
for _ in $(seq 27); do t send-keys -t door Enter; sleep 0.02; done
wait_for_door_text "Save this application? (yes / no / change N)" 10
t send-keys -t door -l yes
t send-keys -t door Enter
wait_for_door_text "Saved as Ab-Artist.app." 10
t send-keys -t door Enter
wait_for_door_text "Goodbye." 10
deadline=$((SECONDS + 5))
while [ ! -s "$work/board-status" ]; do
    [ "$SECONDS" -le "$deadline" ] || fail "the door did not end"
    sleep 0.1
done
[ "$(cat "$work/board-status")" = 0 ] || fail "the door ended with status $(cat "$work/board-status"), not 0"
! grep -q $'\x1b' "$work/caller-bytes" || fail "the caller was sent an escape character"
[ "$(grep -c 'Field [0-9]* of 29, ' "$work/caller-bytes")" = 29 ] || fail "not the 29 fields asked once each"
mapfile -t apps < <(find "$work/spool" -name Ab-Artist.app)
[ "${#apps[@]}" = 1 ] || fail "the spool holds ${#apps[@]} Ab-Artist.app"
# The same answers through the program's plain lines over pipes (the unit tests hold those to the
# screen's file byte for byte).
{ printf '1\nAb\nSession 1\n'; for _ in $(seq 27); do printf '\n'; done; printf 'yes\n\n'; } > "$work/plain.in"
mkdir "$work/local" && (cd "$work/local" && "$program" --plain < "$work/plain.in" > /dev/null) || fail "--plain over pipes failed"
cmp -s "${apps[0]}" "$work/local/Ab-Artist.app" || fail "the door's file is not the program's for the same answers"
[ "$(dd if="${apps[0]}" bs=1 skip=1040 count=32 2>/dev/null)" = "Handle    : Ab.................." ] ||
    fail "the Handle row of the file"
grep -Eq ' saved=1 status=0 ' "$work/spool/sessions.log" || fail "the log: $(cat "$work/spool/sessions.log")"
t pipe-pane -t door

# A spool whose sessions.log is a symbolic link (to a file elsewhere): refused before the session,
# nothing written through the link.
rm -rf "$work/spool" "$work/board-status" "$work/board-pid"
t kill-session -t door
mkdir -p "$work/spool"
ln -s "$work/elsewhere" "$work/spool/sessions.log"
unset board_options
start_board_and_caller 80 25
wait_for_door_text "The application cannot be saved here; please tell the sysop." 10
door_text | grep -qF "$work" && fail "the caller was shown the sysop's paths"
deadline=$((SECONDS + 5))
while [ ! -s "$work/board-status" ]; do
    [ "$SECONDS" -le "$deadline" ] || fail "the door did not end"
    sleep 0.1
done
[ "$(cat "$work/board-status")" = 2 ] || fail "the door ended with status $(cat "$work/board-status"), not 2"
grep -qF "sessions.log is a symbolic link; the door writes its log only into a file of its own" "$work/board-err" ||
    fail "standard error holds '$(cat "$work/board-err")'"
[ ! -e "$work/elsewhere" ] || fail "something was written through the link"
[ "$(ls -A "$work/spool")" = sessions.log ] || fail "the spool holds $(ls -A "$work/spool")"

# Refused at once, whoever holds the other end: waits for the board's status, at most 1 s.
ended_within_1s() {
    local deadline=$(($(date +%s%N) / 1000000 + 1000))
    while [ ! -s "$work/board-status" ]; do
        [ $(($(date +%s%N) / 1000000)) -le "$deadline" ] || fail "the door was still running 1 s after the caller came"
        sleep 0.02
    done
}
caller_told_cannot_save() {
    wait_for_door_text "The application cannot be saved here; please tell the sysop." 10
    door_text | grep -qF "$work" && fail "the caller was shown the sysop's paths"
    return 0
}

# A FIFO for the log: refused with status 2, nothing waited on.
rm -rf "$work/spool" "$work/board-status" "$work/board-pid"
t kill-session -t door
mkdir -p "$work/spool"
mkfifo "$work/spool/sessions.log"
start_board_and_caller 80 25
while [ ! -s "$work/board-pid" ]; do sleep 0.02; done
ended_within_1s
[ "$(cat "$work/board-status")" = 2 ] || fail "the door ended with status $(cat "$work/board-status"), not 2"
caller_told_cannot_save
grep -qF "sessions.log is not a regular file" "$work/board-err" || fail "standard error holds '$(cat "$work/board-err")'"

# A spool that does not exist: status 1, the sysop's path and errno on standard error only.
rm -rf "$work/spool" "$work/board-status" "$work/board-pid"
t kill-session -t door
door_options=(--spool="$work/missing")
start_board_and_caller 80 25
caller_told_cannot_save
while [ ! -s "$work/board-status" ]; do sleep 0.05; done
[ "$(cat "$work/board-status")" = 1 ] || fail "the door ended with status $(cat "$work/board-status"), not 1"
grep -qxF "telvo-appgen: cannot make a directory in $work/missing: No such file or directory" "$work/board-err" ||
    fail "standard error holds '$(cat "$work/board-err")'"
unset door_options

# A FIFO as the drop file (a standard-I/O door): refused within 1 s, not blocked in open().
mkfifo "$work/door.sys"
started=$(($(date +%s%N) / 1000000))
status=0
timeout 5 "$program" --door="$work/door.sys" </dev/null >"$work/fifo-out" 2>"$work/fifo-err" || status=$?
took=$(($(date +%s%N) / 1000000 - started))
[ "$status" = 2 ] || fail "a FIFO drop file ended with status $status, not 2"
[ "$took" -le 1000 ] || fail "a FIFO drop file took ${took} ms to refuse"
grep -qF "door.sys: it is not a regular file" "$work/fifo-err" || fail "standard error holds '$(cat "$work/fifo-err")'"
echo "PASS"
