#!/bin/bash
# --idle in a real terminal: no key for the limit ends the program as a hang-up does (status 129,
# the terminal given back as it was found, no sign-off, nothing saved), counted from the last
# key, whether the program waits in a pause (the start-up's hold) or for a key (a field).
source "$(dirname "$0")/common.sh"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# launch runs $program: here the program with --idle=MINUTES, through exec, so the pid stays its.
real_program=$program
with_idle() {
    printf '#!/bin/sh\nexec %q --idle=%s\n' "$real_program" "$1" > "$work/with-idle"
    chmod +x "$work/with-idle"
    program=$work/with-idle
}
start_pane 80 25
type_line "cd $work"

# 0.05 minutes, untouched: the splash's hold (a pause) is cut short at 3 s.
with_idle 0.05
launch
started=$(date -r "$work/pid" +%s%3N)  # just before the program started
expect_terminal_given_back 129
untouched=$(($(now_ms) - started))
[ "$untouched" -ge 3000 ] && [ "$untouched" -le 8000 ] || fail "untouched, the program ended after $untouched ms, not 3 s"
pane_text | grep -qF "Programmed by Sir Quimby" && fail "the idle end wrote the sign-off"

# 0.2 minutes (longer than the start-up takes after its key), in a form with "Zq" typed into the
# Handle field: 12 s after the last key.
t send-keys -t test C-l
with_idle 0.2
launch_to_carousel
t send-keys -t test Enter
wait_for_text "Handle    :" 5 14
t send-keys -t test -l "Zq"
last_key=$(now_ms)
wait_for_text "Handle    : Zq.................." 5 14
sleep 8
[ -s "$work/status" ] && fail "the program ended 8 s after the last key, before its 12 s"
expect_terminal_given_back 129
took=$(($(now_ms) - last_key))
[ "$took" -ge 12000 ] && [ "$took" -le 17000 ] || fail "in the form, the program ended $took ms after the last key, not 12 s"
[ -z "$(ls -A "$work" | grep '\.app')" ] || fail "the idle end left a file: $(ls -A "$work")"
pane_text | grep -qF "Programmed by Sir Quimby" && fail "the idle end wrote the sign-off"
echo "PASS: ended untouched after $untouched ms, and $took ms after the last key in a form"
