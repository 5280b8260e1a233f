# Shared by the door's end-to-end tests: the tmux helpers of the real-terminal suite, a test
# board on loopback, and Debian's telnet client in a pane that shows code page 437.
#   $1: telvo-appgen   $2: try-door (contrib/door)
board=$2
source "$(dirname "${BASH_SOURCE[0]}")/../tmux/common.sh" "$1"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if ! command -v telnet >/dev/null 2>&1; then
    echo "telnet is not installed (Debian package inetutils-telnet): the door's end-to-end tests are skipped"
    exit 77
fi
if ! command -v python3 >/dev/null 2>&1; then
    echo "python3 is not installed (Debian package python3): the code page 437 pane is missing; skipped"
    exit 77
fi
[ -x "$board" ] || { echo "usage: $0 PATH-TO-telvo-appgen PATH-TO-try-door" >&2; exit 2; }

# A board (and the door it became) still running when a test ends is ended with it.
door_cleanup() {
    [ -s "$work/board-pid" ] && kill -KILL "$(cat "$work/board-pid")" 2>/dev/null
    cleanup
}
trap door_cleanup EXIT

# The session named door holds the caller's telnet client.
door_text() {
    if [ -n "$1" ]; then t capture-pane -p -t door | sed -n "$1p"; else t capture-pane -p -t door; fi
}
wait_for_door_text() {
    local text=$1 seconds=$2 row=$3
    local deadline=$((SECONDS + seconds))
    while [ "$SECONDS" -le "$deadline" ]; do
        door_text "$row" | grep -qF -- "$text" && return 0
        sleep 0.1
    done
    echo "--- door pane:" >&2
    door_text >&2
    fail "no \"$text\" in the door's pane after ${seconds}s${row:+ on row $row}"
}

# Starts the board (MINUTES left for the caller, spool $work/spool) and the caller's client in a
# pane of COLUMNS x ROWS, one that shows code page 437. The board's status lands in
# $work/board-status. The arrays door_options and board_options, when set, hold more of the
# door's and the board's (contrib/door/try_door.cpp) options.
# With CLIENT utf8 the client runs straight in the UTF-8 pane and names itself xterm-utf8; with
# utf8-unnamed the same, named xterm (no charset in the name).
start_board_and_caller() {
    local columns=$1 rows=$2 minutes=${3:-30} client=${4:-cp437}
    local caller="env -i PATH=\"$PATH\" HOME=\"$work\" TERM=xterm python3 $here/cp437_terminal.py"
    [ "$client" = utf8 ] && caller="env -i PATH=\"$PATH\" HOME=\"$work\" TERM=xterm-utf8"
    [ "$client" = utf8-unnamed ] && caller="env -i PATH=\"$PATH\" HOME=\"$work\" TERM=xterm"
    mkdir -p "$work/spool" "$work/node"
    rm -f "$work/port" "$work/board-status"
    (
        cd "$work/node" || exit
        "$board" --port-file="$work/port" --dir="$work/node" --minutes="$minutes" "${board_options[@]}" \
            "$program" --spool="$work/spool" "${door_options[@]}" >"$work/board-out" 2>"$work/board-err" &
        echo $! >"$work/board-pid"
        wait $!
        echo $? >"$work/board-status"
    ) &
    local deadline=$((SECONDS + 10))
    while [ ! -s "$work/port" ]; do
        [ "$SECONDS" -le "$deadline" ] || fail "the test board did not listen"
        sleep 0.05
    done
    t -f /dev/null new-session -d -s door -x "$columns" -y "$rows" \
        "$caller telnet 127.0.0.1 $(cat "$work/port"); echo telnet-ended; sleep 600" ||
        fail "the caller's pane would not start"
}

# Right until the door's carousel takes one, as carousel_taking_keys does in the terminal.
door_carousel_taking_keys() {
    local attempt i
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        t send-keys -t door Right
        for ((i = 0; i <= 5; i++)); do
            door_text 20 | grep -qF "Artist Application" && return 0
            sleep 0.1
        done
    done
    fail "the door's carousel took no Right"
}
