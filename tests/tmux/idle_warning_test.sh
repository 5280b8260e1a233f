#!/bin/bash
# The idle limit announced: with --idle=1.05 (63 s), row 25 says a minute before the end that a
# key is wanted, 3 s after the last key; a key takes the warning away, and the program goes on.
source "$(dirname "$0")/common.sh"

warning="Press a key within a minute, or this session ends."
printf '#!/bin/sh\nexec %q --idle=1.05\n' "$program" > "$work/with-idle"
chmod +x "$work/with-idle"
program=$work/with-idle
start_pane 80 25
started=$(date +%s%N)
launch
wait_for_text "$warning" 15 25
shown_ms=$((($(date +%s%N) - started) / 1000000))
[ "$shown_ms" -ge 2500 ] || fail "the warning came ${shown_ms} ms after the start, before the limit's last minute"
t send-keys -t test Space
wait_for_no_text "$warning" 5
t send-keys -t test C-c
expect_terminal_given_back 130
echo "PASS (the warning ${shown_ms} ms after the start of a 63 s limit)"
