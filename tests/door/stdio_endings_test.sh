#!/bin/bash
# A door on standard I/O ends by exit status, as the board's wait sees it (a waiter here tells an
# exit from a signal): Ctrl-C on the board's pty 130, with its line to the caller; the end of
# input on pipes 129; no key for --idle's limit 129, with its line.
source "$(dirname "$0")/common.sh"

mkdir -p "$work/node"
{
    printf 'COM0:\r\n38400\r\n8\r\n2\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nZachary Quill\r\nLyon\r\n555\r\n555\r\n'
    printf 'PW\r\n20\r\n42\r\n12/24/26\r\n1800\r\n30\r\nGR\r\n25\r\nY\r\n1\r\n1\r\n12/31/99\r\n7\r\nZ\r\n0\r\n0\r\n0\r\n9999\r\n'
} >"$work/node/DOOR.SYS"
# The board's wait: "exit N" or "signal N" into the file named first.
cat >"$work/wait_door.py" <<'PY'
import os, signal, sys
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
signal.signal(signal.SIGINT, signal.SIG_IGN)  # Ctrl-C is the door's
_, status = os.waitpid(pid, 0)
with open(sys.argv[1] + ".new", "w") as out:
    out.write("signal %d" % os.WTERMSIG(status) if os.WIFSIGNALED(status) else "exit %d" % os.WEXITSTATUS(status))
os.rename(sys.argv[1] + ".new", sys.argv[1])
PY
expect_status() {
    local file=$1 expected=$2
    wait_for_file "$file" 15
    [ "$(cat "$file")" = "$expected" ] || fail "the door's end as its parent saw it: '$(cat "$file")', not '$expected'"
}

# Ctrl-C in the board's pty, the carousel showing.
start_pane 80 25
type_line "cd $work/node && python3 $here/cp437_terminal.py python3 $work/wait_door.py $work/status $program --door=DOOR.SYS"
wait_for_text "Press any key to continue" 30 25
t send-keys -t test Space
wait_for_text "Exit Application" 30 20
t send-keys -t test C-c
expect_status "$work/status" "exit 130"
wait_for_text "Ctrl-C: the session ends here." 5

# The end of input on pipes: a lost connection.
(cd "$work/node" && python3 "$work/wait_door.py" "$work/status-eof" "$program" --door=DOOR.SYS </dev/null >"$work/eof-out")
expect_status "$work/status-eof" "exit 129"

# No key for 3 s, the input kept open.
(cd "$work/node" && sleep 10 | python3 "$work/wait_door.py" "$work/status-idle" "$program" --door=DOOR.SYS --idle=0.05 \
    >"$work/idle-out") &
expect_status "$work/status-idle" "exit 129"
grep -qF "No key for 3 seconds: the session ends here." "$work/idle-out" || fail "no idle line for the caller"
[ "$(ls -A "$work/node")" = DOOR.SYS ] || fail "files left: $(ls -A "$work/node")"
echo "PASS"
