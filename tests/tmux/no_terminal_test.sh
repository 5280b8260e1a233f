#!/bin/bash
# Without a terminal on standard output the program says so on standard error, writes nothing to
# standard output, and ends with status 2. Needs no tmux.
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$program" > "$work/out" 2> "$work/err" < /dev/null
status=$?
[ "$status" = 2 ] || { echo "FAIL: status $status, expected 2"; exit 1; }
[ ! -s "$work/out" ] || { echo "FAIL: wrote to standard output"; exit 1; }
[ "$(wc -l < "$work/err")" = 1 ] && grep -q "needs a terminal" "$work/err" ||
    { echo "FAIL: standard error was: $(cat "$work/err")"; exit 1; }
echo "PASS"
