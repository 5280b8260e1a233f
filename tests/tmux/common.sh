# Shared by the real-terminal tests: each test runs the program in a tmux server of its own, and
# waits by polling the pane, never by sleeping a guessed time.
program=$1
if [ -z "$program" ] || [ ! -x "$program" ]; then
    echo "usage: $0 PATH-TO-telvo-appgen" >&2
    exit 2
fi
if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux is not installed (Debian tmux): the real-terminal tests are skipped"
    exit 77
fi

# Columns are counted in characters: the glyphs on the screen are UTF-8.
export LC_ALL=C.UTF-8

socket="telvo-test-$$-$RANDOM"
work=$(mktemp -d)
cleanup() {
    tmux -L "$socket" kill-server >/dev/null 2>&1
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
    rm -rf "$work"
}
trap cleanup EXIT

t() { tmux -L "$socket" "$@"; }

fail() {
    echo "FAIL: $*" >&2
    echo "--- pane:" >&2
    t capture-pane -p -t test >&2 2>/dev/null
    exit 1
}

# A pane of the given size running a plain shell in a known environment.
start_pane() {
    local columns=$1 rows=$2
    t -f /dev/null new-session -d -s test -x "$columns" -y "$rows" \
        "env -i PATH=\"$PATH\" HOME=\"$work\" HISTFILE=/dev/null TERM=xterm-256color PS1='$ ' bash --norc --noprofile" ||
        fail "tmux would not start"
    wait_for_text '$' 10
}

# Types a command line into the pane's shell.
type_line() {
    t send-keys -t test -l "$1"
    t send-keys -t test Enter
}

# The pane's text (row N alone when given, 1-based).
pane_text() {
    if [ -n "$1" ]; then
        t capture-pane -p -t test | sed -n "$1p"
    else
        t capture-pane -p -t test
    fi
}

# Waits until the pane (or row N) holds TEXT, for at most SECONDS.
wait_for_text() {
    local text=$1 seconds=$2 row=$3
    local deadline=$((SECONDS + seconds))
    while [ "$SECONDS" -le "$deadline" ]; do
        pane_text "$row" | grep -qF -- "$text" && return 0
        sleep 0.1
    done
    fail "no \"$text\" after ${seconds}s${row:+ on row $row}"
}

# Waits until the pane (or row N) no longer holds TEXT, for at most SECONDS.
wait_for_no_text() {
    local text=$1 seconds=$2 row=$3
    local deadline=$((SECONDS + seconds))
    while [ "$SECONDS" -le "$deadline" ]; do
        pane_text "$row" | grep -qF -- "$text" || return 0
        sleep 0.1
    done
    fail "\"$text\" still there after ${seconds}s${row:+ on row $row}"
}

# True when row ROW holds TEXT within TENTHS tenths of a second; never fails the test.
row_shows_within() {
    local text=$1 tenths=$2 row=$3 i
    for ((i = 0; i <= tenths; i++)); do
        pane_text "$row" | grep -qF -- "$text" && return 0
        sleep 0.1
    done
    return 1
}

wait_for_file() {
    local file=$1 seconds=$2
    local deadline=$((SECONDS + seconds))
    while [ "$SECONDS" -le "$deadline" ]; do
        [ -s "$file" ] && return 0
        sleep 0.1
    done
    fail "no $file after ${seconds}s"
}

# Waits until the program (its process id from launch) is stopped, for at most SECONDS.
wait_until_stopped() {
    local seconds=$1
    local deadline=$((SECONDS + seconds))
    while [ "$SECONDS" -le "$deadline" ]; do
        case "$(ps -o stat= -p "$(cat "$work/pid")")" in T*) return 0 ;; esac
        sleep 0.1
    done
    fail "the program did not stop within ${seconds}s"
}

# Runs the program from the pane's shell, recording the terminal's settings before and after,
# the exit status, and the program's process id; REDIRECT (optional) is applied to the program.
# The wrapper traps SIGINT so that Ctrl-C ends the program alone and the status is still written.
launch() {
    local redirect=$1
    rm -f "$work/before" "$work/after" "$work/status" "$work/pid"
    cat > "$work/run.sh" <<RUN
trap true INT
stty -g > "$work/before"
bash -c 'echo \$\$ > "\$1"; exec env COLORTERM=truecolor "\$2"' - "$work/pid" "$program" $redirect
echo \$? > "$work/status"
stty -g > "$work/after"
RUN
    type_line "bash $work/run.sh"
    wait_for_file "$work/pid" 10
}

# After the program has ended: the status it ended with, and the terminal as it was found.
expect_terminal_given_back() {
    local expected_status=$1
    wait_for_file "$work/after" 15
    [ "$(cat "$work/status")" = "$expected_status" ] || fail "exit status $(cat "$work/status"), expected $expected_status"
    cmp -s "$work/before" "$work/after" || fail "terminal settings changed: $(cat "$work/before") -> $(cat "$work/after")"
    [ "$(t display -p -t test '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
    [ "$(t display -p -t test '#{cursor_flag}')" = 1 ] || fail "cursor left hidden"
    [ "$(t display -p -t test '#{wrap_flag}')" = 1 ] || fail "autowrap left off"
}

# Keys typed in the last second of the start-up are discarded: Right is repeated until the
# carousel takes one, which leaves it on "Artist".
carousel_taking_keys() {
    local attempt
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        t send-keys -t test Right
        row_shows_within "Artist Application" 5 20 && return 0
    done
    fail "the carousel took no Right"
}

# From the splash's prompt, Space and the start-up to the carousel standing on "Exit".
past_the_splash() {
    wait_for_text "Press any key to continue" 30 25
    t send-keys -t test Space
    wait_for_text "Exit Application" 30 20
}

# The start-up most runs share: the program launched (REDIRECT as for launch), the splash passed,
# and the carousel taking keys, on "Artist".
launch_to_carousel() {
    launch "$1"
    past_the_splash
    carousel_taking_keys
}
