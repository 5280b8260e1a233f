#!/bin/bash
# The caller's time as a limit, with the door on the board's own terminal (standard I/O, as
# boards that run doors on a pty do) and a DOOR.SYS giving 65 seconds: a minute before the end
# row 25 says so; at the end the door tells the caller their time is up and ends with status 0,
# with nothing saved.
source "$(dirname "$0")/common.sh"

mkdir -p "$work/node"
{
    printf 'COM0:\r\n38400\r\n8\r\n2\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nZachary Quill\r\nLyon\r\n555\r\n555\r\n'
    printf 'PW\r\n20\r\n42\r\n12/24/26\r\n65\r\n1\r\nGR\r\n25\r\nY\r\n1\r\n1\r\n12/31/99\r\n7\r\nZ\r\n0\r\n0\r\n0\r\n9999\r\n'
} >"$work/node/DOOR.SYS"
start_pane 80 25
type_line "cd $work/node && python3 $here/cp437_terminal.py $program --door=DOOR.SYS; echo \$? > $work/status"
wait_for_text "Press any key to continue" 30 25
started=$SECONDS
t send-keys -t test Space
wait_for_text "Exit Application" 30 20
wait_for_text "One minute left: the board ends this session then." 15 25
wait_for_file "$work/status" 75
[ "$(cat "$work/status")" = 0 ] || fail "the door ended with status $(cat "$work/status"), not 0"
wait_for_text "Your time on the board is up." 5
[ $((SECONDS - started)) -ge 55 ] || fail "the door ended after $((SECONDS - started)) s, before its time"
[ -z "$(ls "$work/node" | grep -v '^DOOR.SYS$')" ] || fail "files left: $(ls "$work/node")"
echo "PASS"
