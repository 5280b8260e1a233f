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
# The seven roles, one after the other in the one call.
. "$(dirname "$(realpath "$0")")/../support/seven_roles.sh"
seven_roles_input "$work/plain.in"
mkdir "$work/local" && (cd "$work/local" && "$program" --plain < "$work/plain.in" > "$work/local.out") ||
    fail "--plain over pipes failed"
caller_count() { tr -d '\r' < "$work/caller-bytes" | grep -cF -- "$1"; }
wait_for_caller_count() {  # TEXT N SECONDS: the caller has been sent TEXT N times
    local deadline=$((SECONDS + $3))
    while [ "$(caller_count "$1")" -lt "$2" ]; do
        [ "$SECONDS" -le "$deadline" ] || { door_text >&2; fail "\"$1\" not sent $2 times to the caller in $3 s"; }
        sleep 0.05
    done
}
for i in "${!roles[@]}"; do
    read -r number handle second <<<"${roles[i]}"
    t send-keys -t door -l "$number"
    t send-keys -t door Enter
    same=$(printf '%s\n' "${counts[@]:0:i+1}" | grep -cx "${counts[i]}")  # roles so far with this count
    wait_for_caller_count "Field 1 of ${counts[i]}, Handle: " "$same" 10
    for answer in "$handle" "$second"; do
        t send-keys -t door -l "$answer"
        t send-keys -t door Enter
    done
    for _ in $(seq $((counts[i] - 2))); do t send-keys -t door Enter; sleep 0.02; done
    wait_for_caller_count "Save this application? (yes / no / change N)" $((i + 1)) 10
    t send-keys -t door -l yes
    t send-keys -t door Enter
    wait_for_caller_count "Saved as " $((i + 1)) 10
done
t send-keys -t door Enter
wait_for_door_text "Goodbye." 10
deadline=$((SECONDS + 5))
while [ ! -s "$work/board-status" ]; do
    [ "$SECONDS" -le "$deadline" ] || fail "the door did not end"
    sleep 0.1
done
[ "$(cat "$work/board-status")" = 0 ] || fail "the door ended with status $(cat "$work/board-status"), not 0"
! grep -q $'\x1b' "$work/caller-bytes" || fail "the caller was sent an escape character"
# Every field asked once, in the form's order: the fields asked of the caller are the program's,
# and the program's go 1 to the role's count for each role.
fields_asked() { tr -d '\r' < "$1" | grep -o 'Field [0-9]* of [0-9]*, [^:]*:'; }
fields_asked "$work/caller-bytes" | cmp -s - <(fields_asked "$work/local.out") ||
    fail "the fields asked of the caller are not the program's: $(fields_asked "$work/caller-bytes" | diff - <(fields_asked "$work/local.out") | head -5)"
expected_fields=$(for c in "${counts[@]}"; do seq "$c" | sed "s/\$/ of $c/"; done)
[ "$(fields_asked "$work/local.out" | sed 's/^Field \([0-9]* of [0-9]*\),.*/\1/')" = "$expected_fields" ] ||
    fail "the program's plain lines do not ask each field once in order"
mapfile -t saved < <(sed -n 's/^Saved as \(.*\)\.$/\1/p' "$work/local.out")
[ "${#saved[@]}" = 7 ] || fail "the program over pipes saved ${#saved[@]} files, not 7"
[ "$(find "$work/spool" -name '*.app' | wc -l)" = 7 ] || fail "the spool holds $(find "$work/spool" -name '*.app' | wc -l) files, not 7"
for i in "${!saved[@]}"; do
    mapfile -t apps < <(find "$work/spool" -name "${saved[i]}")
    [ "${#apps[@]}" = 1 ] || fail "the spool holds ${#apps[@]} ${saved[i]}"
    cmp -s "${apps[0]}" "$work/local/${saved[i]}" || fail "the door's ${saved[i]} is not the program's for the same answers"
    read -r number handle second <<<"${roles[i]}"
    [ "${saved[i]#"$handle"-}" != "${saved[i]}" ] || fail "role $number saved as ${saved[i]}, not under $handle"
done
[ "$(dd if="$work/local/Ab-Artist.app" bs=1 skip=1040 count=32 2>/dev/null)" = "Handle    : Ab.................." ] ||
    fail "the Handle row of the Artist file"
grep -Eq ' saved=7 status=0 ' "$work/spool/sessions.log" || fail "the log: $(cat "$work/spool/sessions.log")"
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
