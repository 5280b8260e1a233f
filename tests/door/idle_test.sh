#!/bin/bash
# --idle over the board's telnet socket, with a limit of 0.05 minutes (3 s): a caller who presses
# nothing is ended 3 s after the door starts, and one who keeps pressing keys stays on, to be
# ended 3 s after the last key; the client's own telnet traffic meanwhile (the window sizes it
# sends on a resize, its keepalive NOPs) is no key. Each end is as a hang-up's: status 129, no
# application or temporary file, the session logged.
source "$(dirname "$0")/common.sh"

limit_ms=3000
margin_ms=2000  # the door's own start and the polling here, on a busy machine
door_options=(--idle=0.05)

now_ms() { echo $(($(date +%s%N) / 1000000)); }
door_running() { [ ! -s "$work/board-status" ]; }

# After the door has ended: ended as a hang-up ends it, nothing left, the session logged.
expect_ended_as_hang_up() {
    local spool=$1
    [ "$(cat "$work/board-status")" = 129 ] || fail "the door ended with status $(cat "$work/board-status"), not 129"
    # The session saved nothing: its directory is gone, its line stays.
    [ "$(ls -A "$spool")" = sessions.log ] || fail "the spool holds $(ls -A "$spool")"
    [ "$(ls -A "$work/node")" = door32.sys ] || fail "files left where the board started the door: $(ls -A "$work/node")"
    local line
    line=$(cat "$spool/sessions.log")
    [[ "$line" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\ client=127\.0\.0\.1\ dir=[0-9]{8}T[0-9]{6}Z-[A-Za-z0-9]{8}\ saved=0\ status=129\ node=3\ handle=Zq\ charset=cp437$ ]] ||
        fail "sessions.log holds '$line'"
}

start_pane 80 25

# Untouched from the start: the limit runs from the door's start (the start-up's pauses are
# longer than 3 s, so it ends before the splash asks for a key).
started=$(now_ms)
start_board_and_caller 80 25
while door_running; do
    [ $(($(now_ms) - started)) -le $((limit_ms + margin_ms + 1000)) ] || fail "the untouched door was still running"
    sleep 0.05
done
ended_ms=$(($(now_ms) - started))
[ "$ended_ms" -ge "$limit_ms" ] || fail "the untouched door ended ${ended_ms} ms after the start, before its limit"
[ "$ended_ms" -le $((limit_ms + margin_ms)) ] || fail "the untouched door ended ${ended_ms} ms after the start"
expect_ended_as_hang_up "$work/spool"
wait_for_door_text "No key for 3 seconds: the session ends here." 5
untouched_ms=$ended_ms

# A key every second: through the splash, the intro and into the carousel, far beyond 3 s.
t kill-session -t door
mv "$work/spool" "$work/spool-untouched"
rm -rf "$work/node"
started=$(now_ms)
start_board_and_caller 80 25
in_carousel=0
while [ "$in_carousel" -lt 2 ]; do
    door_running || fail "the door ended $(($(now_ms) - started)) ms after the start with a key every second"
    [ $(($(now_ms) - started)) -le 60000 ] || fail "no carousel after 60 s"
    last_key=$(now_ms)
    t send-keys -t door Space
    sleep 1
    # Space is no key of the carousel's; two more once it shows (the start-up ends by discarding
    # what was typed in its last second).
    if [ "$in_carousel" -gt 0 ] || door_text 20 | grep -qF "Exit Application"; then in_carousel=$((in_carousel + 1)); fi
done
kept_ms=$((last_key - started))

# Then no key, while the client sends its window's size (the pane resized) and telnet NOPs.
i=0
while door_running; do
    [ $(($(now_ms) - last_key)) -le $((limit_ms + margin_ms + 1000)) ] ||
        fail "the door was still running $(($(now_ms) - last_key)) ms after the last key"
    case $((i % 3)) in
    0) t resize-window -t door -x 81 -y 25 ;;
    1) t resize-window -t door -x 80 -y 25 ;;
    2) t send-keys -t door C-]
       t send-keys -t door -l "send nop"
       t send-keys -t door Enter ;;
    esac
    i=$((i + 1))
    sleep 0.3
done
ended_ms=$(($(now_ms) - last_key))
[ "$ended_ms" -ge "$limit_ms" ] || fail "the door ended ${ended_ms} ms after the last key, before its limit"
[ "$ended_ms" -le $((limit_ms + margin_ms)) ] || fail "the door ended ${ended_ms} ms after the last key"
expect_ended_as_hang_up "$work/spool"
echo "PASS (untouched: ended ${untouched_ms} ms after the start; keys for ${kept_ms} ms, then ended ${ended_ms} ms after the last)"
