#!/bin/bash
# The SSH service for real: an sshd of the test's own on a free port of 127.0.0.1, with its own
# host key and an authorized key made here, running the sshd_config excerpt of contrib/ssh (its
# MaxStartups included) for the current user with the wrapper as its ForceCommand.
#
# 1. Three applicants at once (each ssh -tt in its own tmux session) save an application under the
#    same handle and role; a fourth is cut off by killing its ssh client in the middle of a form;
#    sessions without a terminal get the plain lines (1b), with or without a command of their own. The spool
#    then holds three Ab-Artist.app, each in its own connection's directory and each the page of
#    its own session, no temporary file, no directory of the connection cut off, and the log a
#    line for every connection.
# 2. Handles empty, ".x", "日本" and "Ab": visible names, saved=1, all collected by the admin guide's
#    rsync.
# 3. Fifty applicants at once with the excerpt's settings: every one served (or told the board
#    is full), none dropped by sshd; their empty directories removed when they go.
# 4. The bounds, each with the wrapper's option on the ForceCommand line (sshd reloaded): a session
#    left alone ends at its --idle limit; with --max-sessions 2 the third applicant is told the
#    board is full; Ctrl-C ends the program and the ssh client with 130; a log replaced by a
#    symbolic link is refused and not written through.
#
# With TELVO-APPS, telvo-apps then collects the spool (tests/apps/collect_check.sh). Every log
# line is read through the one parser of sessions.log (LOG-FIELDS, tests/ssh/session_log_fields).
#
#   ssh_service_test.sh PROGRAM WRAPPER SSHD_CONFIG_EXCERPT TELVO-APPS LOG-FIELDS
set -u
program=$1 wrapper=$2 excerpt=$3 reader=${4:-} log_fields=${5:-}
for f in "$program" "$wrapper" "$log_fields"; do
    [ -x "$f" ] || { echo "usage: $0 PROGRAM WRAPPER SSHD_CONFIG_EXCERPT TELVO-APPS LOG-FIELDS ($f is not executable)" >&2; exit 2; }
done
sshd=$(command -v sshd || echo /usr/sbin/sshd)
if [ ! -x "$sshd" ]; then
    echo "SKIP: sshd is not installed (Debian openssh-server): the SSH service test is skipped"
    exit 77
fi
for tool in ssh ssh-keygen tmux; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (Debian openssh-client, tmux): the SSH service test is skipped"
        exit 77
    fi
done
export LC_ALL=C.UTF-8
# sshd started as root insists on its privilege separation directory, which the openssh-server
# package makes only when its service starts.
[ "$(id -u)" = 0 ] && mkdir -p /run/sshd

work=$(mktemp -d)
chmod 755 "$work"
spool=$work/spool
mkdir -m 700 "$spool"
socket="telvo-ssh-$$-$RANDOM"
sshd_pid=
cleanup() {
    # The burst's clients and the writer of their silence, should the test end among them.
    for f in "$work"/burst*.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
    [ -n "${silence_pid:-}" ] && kill "$silence_pid" 2>/dev/null
    tmux -L "$socket" kill-server >/dev/null 2>&1
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
t() { tmux -L "$socket" "$@"; }
fail() {
    echo "FAIL: $*" >&2
    for s in $(t list-sessions -F '#S' 2>/dev/null); do
        echo "--- pane $s:" >&2
        t capture-pane -p -t "$s" >&2
    done
    echo "--- sessions.log:" >&2
    cat "$spool/sessions.log" >&2 2>/dev/null
    echo "--- sshd:" >&2
    tail -20 "$work/sshd.log" >&2
    exit 1
}

# --- the wrapper's own usage errors, before any server
for bad in "--idle" "--idle=abc" "--idle=1.2.3" "--max-sessions=0" "--max-sessions=-1" "--max-sessions=2x" "--bogus"; do
    out=$("$wrapper" "$bad" "$work" "$program" 2>&1 </dev/null)
    status=$?
    [ "$status" = 2 ] && [ "$(printf '%s\n' "$out" | wc -l)" = 1 ] && printf '%s\n' "$out" | grep -q '^usage: ' ||
        { echo "FAIL: the wrapper with $bad: status $status, '$out'" >&2; exit 1; }
done

# --- the server
user=$(id -un)
# An sshd not run by root hands the session's terminal to the tty group by a chown it may make
# only where the kernel gives new terminals that group already: a devpts mounted with gid=5, as
# Debian mounts /dev/pts. A chroot's or a container's own mount may lack it.
tty_gid=$(getent group tty | cut -d: -f3)
pts_options=$(awk '$2 == "/dev/pts" && $3 == "devpts" {print $4}' /proc/self/mounts | tail -1)
if [ "$(id -u)" != 0 ] && [ -n "$tty_gid" ] && ! printf ',%s,' "$pts_options" | grep -q ",gid=$tty_gid,"; then
    echo "SKIP: /dev/pts is mounted without gid=$tty_gid ($pts_options; a chroot's or a container's own mount): an sshd run by $user cannot give a session its terminal"
    exit 77
fi
command -v rsync >/dev/null 2>&1 || {
    echo "SKIP: rsync is not installed (Debian rsync): the SSH service test is skipped"
    exit 77
}
ssh-keygen -q -t ed25519 -N '' -C host -f "$work/host_key" || fail "no host key"
ssh-keygen -q -t ed25519 -N '' -C applicant -f "$work/client_key" || fail "no client key"
cp "$work/client_key.pub" "$work/authorized_keys"
quote() { printf "'%s'" "$1"; }  # the paths are the test's own: no quote in them
write_config() {  # PORT [WRAPPER OPTIONS]
    local options=${2:-}
    cat > "$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
UsePAM no
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
LogLevel INFO
CONFIG
    # The README's excerpt as it stands, for this user, this spool and this build. sshd runs the
    # ForceCommand through the user's shell, which for the service user is /bin/sh (the README's
    # adduser); this user's may be another, which then hands the command to /bin/sh at once.
    local command
    command=$(sed -n 's/^ *ForceCommand //p' "$excerpt" |
              sed "s|/usr/share/telvo-appgen/telvo-appgen-ssh /var/spool/telvo-appgen|$(quote "$wrapper")${options:+ $options} $(quote "$spool") $(quote "$program")|")
    [ "$login_shell" = /bin/sh ] || command="exec /bin/sh -c \"$command\""
    sed -e "s|^Match User .*|Match User $user|" \
        -e "s|^\( *\)ForceCommand .*|\1ForceCommand $command|" \
        "$excerpt" >> "$work/sshd_config"
}
login_shell=$(getent passwd "$user" | cut -d: -f7)
port=
for _ in 1 2 3 4 5 6 7 8 9 10; do
    candidate=$((20000 + RANDOM % 40000))
    write_config "$candidate"
    "$sshd" -t -f "$work/sshd_config" 2>"$work/sshd.log" || fail "sshd rejects the configuration: $(cat "$work/sshd.log")"
    "$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
    sshd_pid=$!
    deadline=$((SECONDS + 10))
    while [ "$SECONDS" -le "$deadline" ] && kill -0 "$sshd_pid" 2>/dev/null; do
        grep -q "Server listening on 127.0.0.1 port $candidate" "$work/sshd.log" && { port=$candidate; break; }
        sleep 0.1
    done
    [ -n "$port" ] && break
    kill "$sshd_pid" 2>/dev/null; wait "$sshd_pid" 2>/dev/null; sshd_pid=
done
[ -n "$port" ] || fail "sshd would not listen on any port tried"
grep -q '^MaxStartups ' "$work/sshd_config" || fail "the excerpt sets no MaxStartups"
grep -q "ForceCommand .*$(quote "$wrapper")" "$work/sshd_config" || fail "the excerpt's ForceCommand is not the wrapper's path and spool"
# The wrapper's options on the ForceCommand line: sshd rereads its configuration on SIGHUP and
# listens again, keeping the connections it has.
reconfigure() {  # [WRAPPER OPTIONS]
    local before
    before=$(grep -c "Server listening on 127.0.0.1 port $port" "$work/sshd.log")
    write_config "$port" "${1:-}"
    "$sshd" -t -f "$work/sshd_config" 2>>"$work/sshd.log" || fail "sshd rejects the configuration with '${1:-}'"
    kill -HUP "$sshd_pid"
    local deadline=$((SECONDS + 10))
    while [ "$SECONDS" -le "$deadline" ]; do
        [ "$(grep -c "Server listening on 127.0.0.1 port $port" "$work/sshd.log")" -gt "$before" ] && return 0
        sleep 0.1
    done
    fail "sshd did not listen again after its reload"
}
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" > "$work/known_hosts"
ssh_options=(-F /dev/null -p "$port" -i "$work/client_key" -o IdentitiesOnly=yes -o BatchMode=yes
             -o UserKnownHostsFile="$work/known_hosts" -o StrictHostKeyChecking=yes -o LogLevel=ERROR)

# --- applicants in tmux: session N runs ssh -tt, writing its pid and, at the end, its status.
connect() {
    local n=$1
    {
        printf 'bash -c %s - %s' "'echo \$\$ > \"\$1\"; shift; exec ssh \"\$@\"'" "$(quote "$work/ssh$n.pid")"
        printf ' %q' "${ssh_options[@]}" -tt "$user@127.0.0.1"; printf '\n'
        printf 'echo $? > %s\n' "$(quote "$work/ssh$n.status")"
    } > "$work/connect$n.sh"
    t -f /dev/null new-session -d -s "s$n" -x 80 -y 25 \
        "env -i PATH=\"$PATH\" HOME=\"$work\" TERM=xterm-256color bash $work/connect$n.sh; sleep 600" ||
        fail "tmux would not start session $n"
}
row() { t capture-pane -p -t "s$1" | sed -n "$2p"; }
wait_row() {  # N ROW TEXT SECONDS
    local deadline=$((SECONDS + $4))
    while [ "$SECONDS" -le "$deadline" ]; do
        row "$1" "$2" | grep -qF -- "$3" && return 0
        sleep 0.1
    done
    fail "session $1: no \"$3\" on row $2 after $4s"
}
keys() { local n=$1; shift; t send-keys -t "s$n" "$@"; }
# Keys in the last second of the start-up are discarded: Right again until the carousel takes one.
to_artist() {
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        keys "$1" Right
        sleep 0.5
        row "$1" 20 | grep -qF "Artist Application" && return 0
    done
    fail "session $1: the carousel took no Right"
}
wait_file() {
    local deadline=$((SECONDS + $2))
    while [ "$SECONDS" -le "$deadline" ]; do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    fail "no $1 after $2s"
}

log_lines() { [ -f "$spool/sessions.log" ] && wc -l < "$spool/sessions.log" || echo 0; }
wait_log_lines() {  # COUNT SECONDS
    local deadline=$((SECONDS + $2))
    while [ "$SECONDS" -le "$deadline" ] && [ "$(log_lines)" -lt "$1" ]; do sleep 0.1; done
    [ "$(log_lines)" = "$1" ] || fail "$(log_lines) log lines, expected $1"
}
# The live sessions: the entries of the wrapper's registry.
live() { find "$spool/.sessions" -mindepth 1 2>/dev/null | wc -l; }
wait_live() {  # COUNT SECONDS
    local deadline=$((SECONDS + $2))
    while [ "$SECONDS" -le "$deadline" ] && [ "$(live)" != "$1" ]; do sleep 0.1; done
    [ "$(live)" = "$1" ] || fail "$(live) live sessions, expected $1"
}
connection_dirs() { find "$spool" -mindepth 1 -maxdepth 1 -type d ! -name '.*' | wc -l; }
line_re='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z client=127\.0\.0\.1 '
# One log line's values against what the test knows of its connection:
#   check_line LINE FROM TO DIR SAVED STATUS [REFUSED]
# the time the wrapper's UTC form (2026-12-22T12:00:00Z) within FROM..TO (seconds since the epoch,
# the test's own clock around the connection's start), the client the loopback address the test
# connects from, DIR "-" or the name of a directory made within the line's time..TO, and the
# counts as given.
# A line as the parser reads it: its time, client, dir, saved, status and refused, in that order.
parsed_line() { "$log_fields" - time client dir saved status refused <<<"$1"; }
check_line() {
    local line=$1 from=$2 to=$3 dir=$4 saved=$5 status=$6 refused=${7:-}
    local form='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z client=[^ ]* dir=[^ ]* saved=[^ ]* status=[^ ]*( refused=[^ ]*)?$'
    [[ $line =~ $form ]] || fail "a log line not in the wrapper's form: '$line'"
    local time client logged_dir logged_saved logged_status logged_refused fields
    fields=$(parsed_line "$line") || fail "a log line the parser of sessions.log does not read: '$line'"
    # (split on a separator that is not blank, so that an empty value keeps its place)
    IFS=$'\x1f' read -r time client logged_dir logged_saved logged_status logged_refused <<<"${fields//$'\t'/$'\x1f'}"
    local at
    at=$(date -u -d "$time" +%s) || fail "no time in '$line'"
    [ "$at" -ge "$from" ] && [ "$at" -le "$to" ] ||
        fail "the log line's time is not the connection's start ($(date -u -d @"$from" +%T) to $(date -u -d @"$to" +%T)): '$line'"
    [ "$client" = 127.0.0.1 ] || fail "the log line's client is not 127.0.0.1: '$line'"
    if [ "$dir" = - ]; then
        [ "$logged_dir" = - ] || fail "a log line with a directory, expected none: '$line'"
    else
        [ "$logged_dir" = "$dir" ] || fail "the log line's directory is not $dir: '$line'"
        local made
        made=$(date -u -d "$(sed -E 's/^(....)(..)(..)T(..)(..)(..)Z-[A-Za-z0-9]{8}$/\1-\2-\3 \4:\5:\6 UTC/' <<<"$dir")" +%s) ||
            fail "the directory $dir is not named by its UTC time"
        [ "$made" -ge "$at" ] && [ "$made" -le "$to" ] || fail "the directory $dir was not made at the connection's start: '$line'"
    fi
    [ "$logged_saved" = "$saved" ] || fail "the log line's saved count is not $saved: '$line'"
    [ "$logged_status" = "$status" ] || fail "the log line's status is not $status: '$line'"
    [ "$logged_refused" = "$refused" ] || fail "the log line's refusal is not '${refused:--}': '$line'"
}
dir_re='dir=[0-9]{8}T[0-9]{6}Z-[A-Za-z0-9]+'
# Sessions N... from the splash to their open Artist form, in lockstep.
to_form() {
    local n
    for n in "$@"; do wait_row $n 25 "Press any key to continue" 30; done
    for n in "$@"; do keys $n Space; done
    for n in "$@"; do wait_row $n 20 "Exit Application" 30; done
    for n in "$@"; do to_artist $n; done
    for n in "$@"; do keys $n Enter; done
    for n in "$@"; do wait_row $n 14 "Handle    :" 5; done
}
# Sessions N... from the second field to the save prompt, "y", and out through the exit screen.
save_and_leave() {
    local n
    for n in "$@"; do for _ in $(seq 28); do keys $n Enter; done; done
    for n in "$@"; do wait_row $n 13 "Save this application? (Y/N/ESC)" 5; done
    for n in "$@"; do keys $n y; done
    for n in "$@"; do wait_row $n 20 "Artist Application" 5; done
    for n in "$@"; do keys $n Left; done
    for n in "$@"; do wait_row $n 20 "Exit Application" 5; done
    for n in "$@"; do keys $n Enter; done
    for n in "$@"; do sleep 0.5; keys $n x; done
    for n in "$@"; do wait_file "$work/ssh$n.status" 15; done
    for n in "$@"; do
        [ "$(cat "$work/ssh$n.status")" = 0 ] || fail "session $n: ssh ended with status $(cat "$work/ssh$n.status")"
    done
}

# === 1. Three at once, step by step in lockstep, so that all three are connected throughout; the
# fourth joins them and is cut off in its form.
started_from=$(date -u +%s)
for n in 1 2 3 4; do connect $n; done
to_form 1 2 3 4
# The connections' start is over; the lines' times must not be their end, a second or more on.
started_to=$(date -u +%s)
sleep 1.1
for n in 1 2 3 4; do keys $n -l Ab; keys $n Enter; keys $n -l "Session $n"; done
for n in 1 2 3 4; do wait_row $n 15 "Real Name : Session $n" 5; done
[ "$(connection_dirs)" = 4 ] || fail "not one directory per connection"
[ "$(live)" = 4 ] || fail "$(live) sessions registered for 4 connections"

kill -KILL "$(cat "$work/ssh4.pid")" || fail "no ssh client of session 4 to kill"
wait_log_lines 1 15
cut_line=$(cat "$spool/sessions.log")
cut_dir=$(echo "$cut_line" | sed -n 's/.* dir=\([^ ]*\) .*/\1/p')
[ -n "$cut_dir" ] && [ ! -e "$spool/$cut_dir" ] || fail "the empty directory of the connection cut off is still there"

save_and_leave 1 2 3

# --- what the spool holds
mapfile -t apps < <(find "$spool" -name Ab-Artist.app | sort)
[ "${#apps[@]}" = 3 ] || fail "${#apps[@]} files Ab-Artist.app in the spool, expected 3: ${apps[*]}"
seen=
for app in "${apps[@]}"; do
    dir=${app%/*}
    [ "${dir%/*}" = "$spool" ] || fail "$app is not in a connection directory of the spool"
    [ "$(stat -c %a:%u "$dir")" = "700:$(id -u)" ] || fail "$dir is $(stat -c %a:%u "$dir"), not 700 and ours"
    [ "$(stat -c %s "$app")" = 2000 ] || fail "$app holds $(stat -c %s "$app") bytes, not 2000"
    handle=$(dd if="$app" bs=1 skip=1040 count=32 2>/dev/null)
    [ "$handle" = "Handle    : Ab.................." ] || fail "Handle row of $app: '$handle'"
    name=$(dd if="$app" bs=1 skip=1120 count=21 2>/dev/null)
    case $name in "Real Name : Session "[123]) ;; *) fail "Real Name row of $app: '$name'" ;; esac
    seen="$seen ${name##* }"
done
[ "$(echo $seen | tr ' ' '\n' | sort | tr '\n' ' ')" = "1 2 3 " ] || fail "the files are not one from each session: $seen"
hidden=$(find "$spool" -name '.*' ! -path "$spool/.sessions")
[ -z "$hidden" ] || fail "a temporary file was left: $hidden"
[ "$(find "$spool" -name '*.app' | wc -l)" = 3 ] || fail "the connection cut off left an application"
[ "$(connection_dirs)" = 3 ] || fail "$(connection_dirs) connection directories, expected the three that saved"
[ "$(live)" = 0 ] || fail "$(live) sessions still registered after all ended"

# --- the log: a line for each of the four connections, each one the parser reads
wait_log_lines 4 5
"$log_fields" "$spool/sessions.log" time >/dev/null 2>"$work/parse.err" ||
    fail "the log holds a line the parser of sessions.log does not read: $(cat "$work/parse.err")"
echo "$cut_line" | grep -Eq "$line_re$dir_re saved=0 status=129$" || fail "the log line of the connection cut off: '$cut_line'"
[ "$(grep -Ec "$line_re$dir_re saved=1 status=0$" "$spool/sessions.log")" = 3 ] ||
    fail "not three log lines of a saved application and status 0"
# Each line's values: the three that saved by the directory of each session's file, its ssh
# status and the files the test finds there; the one cut off; the two refused.
for app in "${apps[@]}"; do
    dir=${app%/*}
    n=$(dd if="$app" bs=1 skip=1140 count=1 2>/dev/null)
    line=$(grep -F " dir=${dir##*/} " "$spool/sessions.log")
    check_line "$line" "$started_from" "$started_to" "${dir##*/}" "$(find "$dir" -name '*.app' | wc -l)" \
               "$(cat "$work/ssh$n.status")"
done
check_line "$cut_line" "$started_from" "$started_to" "$cut_dir" 0 129
if [ -n "$reader" ]; then
    bash "$(dirname "$0")/../apps/collect_check.sh" "$reader" "$spool" || exit 1
fi
echo "1. three at once, one cut off: PASS"

# === 1b. Sessions without a terminal (ssh -T) get the plain lines, and of the applicant's own
# command only the whole strings --plain and --still are taken: anything else is ignored, never
# run, and logged.
: > "$spool/sessions.log"
session1_app=
for app in "${apps[@]}"; do
    [ "$(dd if="$app" bs=1 skip=1140 count=1 2>/dev/null)" = 1 ] && session1_app=$app
done
# Session 1's answers: "Ab", "Session 1", the other 27 fields of the Artist form left empty.
{ printf '1\nAb\nSession 1\n'; for _ in $(seq 27); do printf '\n'; done; printf 'yes\n\n'; } > "$work/plain.in"
printf '\n' > "$work/leave.in"
plain_ssh() {  # NAME INPUT [COMMAND...]
    local name=$1 input=$2
    shift 2
    ssh "${ssh_options[@]}" -T "$user@127.0.0.1" "$@" <"$input" >"$work/$name.out" 2>"$work/$name.err"
    echo $? > "$work/$name.status"
}
plain_ssh plain "$work/plain.in"
[ "$(cat "$work/plain.status")" = 0 ] || fail "ssh -T: status $(cat "$work/plain.status") ($(cat "$work/plain.err"))"
[ "$(head -n 1 "$work/plain.out")" = "This session has no terminal, so the application goes on in plain lines." ] ||
    fail "ssh -T: the first line is '$(head -n 1 "$work/plain.out")'"
! grep -q $'\x1b' "$work/plain.out" || fail "ssh -T: the plain lines hold an escape character"
# The conversation is the program's own over pipes, line for line, after the wrapper's line.
(mkdir "$work/local" && cd "$work/local" && "$program" --plain < "$work/plain.in" > "$work/local.out") ||
    fail "the program over pipes did not end with status 0"
tail -n +2 "$work/plain.out" | cmp -s - "$work/local.out" ||
    fail "ssh -T's conversation is not the program's: $(tail -n +2 "$work/plain.out" | diff - "$work/local.out" | head -5)"
[ "$(grep -c '^Field [0-9]* of 29, ' "$work/plain.out")" = 29 ] || fail "ssh -T: not the 29 fields asked once each"
grep -qF "Saved as Ab-Artist.app." "$work/plain.out" || fail "ssh -T: no line naming the file"
wait_log_lines 1 10
plain_line=$(cat "$spool/sessions.log")
echo "$plain_line" | grep -Eq "$line_re$dir_re saved=1 status=0 plain=1$" || fail "the plain session's log line: '$plain_line'"
plain_dir=$spool/$(echo "$plain_line" | sed -n 's/.* dir=\([^ ]*\) .*/\1/p')
[ -n "$session1_app" ] && cmp -s "$plain_dir/Ab-Artist.app" "$session1_app" ||
    fail "the file of the plain session is not byte for byte the screen's of session 1 ($session1_app)"
rm -r "$plain_dir"
# The seven roles in one session.
. "$(dirname "$(realpath "$0")")/../support/seven_roles.sh"
seven_roles_input "$work/roles.in"
(mkdir "$work/roles-local" && cd "$work/roles-local" && "$program" --plain < "$work/roles.in" > "$work/roles-local.out") ||
    fail "the program over pipes did not end with status 0 for the seven roles"
plain_ssh roles "$work/roles.in"
[ "$(cat "$work/roles.status")" = 0 ] || fail "ssh -T, seven roles: status $(cat "$work/roles.status") ($(cat "$work/roles.err"))"
! grep -q $'\x1b' "$work/roles.out" || fail "ssh -T, seven roles: the plain lines hold an escape character"
tail -n +2 "$work/roles.out" | cmp -s - "$work/roles-local.out" ||
    fail "ssh -T's seven roles are not the program's: $(tail -n +2 "$work/roles.out" | diff - "$work/roles-local.out" | head -5)"
expected_fields=$(for c in "${counts[@]}"; do seq "$c" | sed "s/\$/ of $c/"; done)
[ "$(sed -n 's/^Field \([0-9]* of [0-9]*\), .*/\1/p' "$work/roles.out")" = "$expected_fields" ] ||
    fail "ssh -T, seven roles: not each field asked once in order"
wait_log_lines 2 10
roles_line=$(tail -n 1 "$spool/sessions.log")
echo "$roles_line" | grep -Eq "$line_re$dir_re saved=7 status=0 plain=1$" || fail "the seven roles' log line: '$roles_line'"
roles_dir=$spool/$(echo "$roles_line" | sed -n 's/.* dir=\([^ ]*\) .*/\1/p')
mapfile -t saved < <(sed -n 's/^Saved as \(.*\)\.$/\1/p' "$work/roles-local.out")
[ "${#saved[@]}" = 7 ] && [ "$(find "$roles_dir" -name '*.app' | wc -l)" = 7 ] ||
    fail "ssh -T, seven roles: ${#saved[@]} files over pipes, $(find "$roles_dir" -name '*.app' | wc -l) in the spool"
for i in "${!saved[@]}"; do
    read -r number handle second <<<"${roles[i]}"
    [ "${saved[i]#"$handle"-}" != "${saved[i]}" ] || fail "role $number saved as ${saved[i]}, not under $handle"
    cmp -s "$roles_dir/${saved[i]}" "$work/roles-local/${saved[i]}" ||
        fail "ssh -T's ${saved[i]} is not the program's for the same answers"
done
rm -r "$roles_dir"
# The applicant's command: "--plain" whole is taken; "--plain; id" and a command to run are not.
plain_ssh asked "$work/leave.in" -- --plain
# --still is taken too; without a terminal to show still screens on, the lines are plain.
plain_ssh still "$work/leave.in" -- --still
plain_ssh injected "$work/leave.in" -- '--plain; id'
plain_ssh command "$work/leave.in" touch "$work/ran-the-applicants-command"
for name in asked still injected command; do
    [ "$(cat "$work/$name.status")" = 0 ] || fail "ssh -T ($name): status $(cat "$work/$name.status")"
    [ "$(tail -n 1 "$work/$name.out")" = "Goodbye." ] || fail "ssh -T ($name): did not end with the plain Goodbye."
done
! grep -q "uid=" "$work/injected.out" || fail "the applicant's '--plain; id' ran id"
[ ! -e "$work/ran-the-applicants-command" ] || fail "the applicant's command ran"
wait_log_lines 6 10
[ "$(grep -Ec "$line_re$dir_re saved=0 status=0 plain=1$" "$spool/sessions.log")" = 2 ] ||
    fail "not two log lines for the sessions that asked for --plain and --still: $(cat "$spool/sessions.log")"
[ "$(grep -Ec "$line_re$dir_re saved=0 status=0 plain=1 command=ignored$" "$spool/sessions.log")" = 2 ] ||
    fail "not two log lines of an ignored command: $(cat "$spool/sessions.log")"
"$log_fields" "$spool/sessions.log" time >/dev/null 2>"$work/parse.err" ||
    fail "the log holds a line the parser of sessions.log does not read: $(cat "$work/parse.err")"
echo "1b. ssh -T in plain lines, the same file as the screen's, the seven roles the program's; commands other than --plain and --still ignored and logged: PASS"


# === 2. Handles that once made hidden names, over SSH: each saved, counted and collected.
: > "$spool/sessions.log"
handles=("" ".x" "日本" "Ab")
names=("_.-Artist.app" "_x-Artist.app" "_.-Artist.app" "Ab-Artist.app")
for n in 5 6 7 8; do connect $n; done
to_form 5 6 7 8
for n in 5 6 7 8; do
    handle=${handles[$((n - 5))]}
    [ -n "$handle" ] && keys $n -l "$handle"
    keys $n Enter
done
for n in 5 6 7 8; do wait_row $n 15 "Real Name :" 5; done
save_and_leave 5 6 7 8
wait_log_lines 4 10
[ "$(grep -Ec "$line_re$dir_re saved=1 status=0$" "$spool/sessions.log")" = 4 ] ||
    fail "not four log lines of saved=1: $(cat "$spool/sessions.log")"
# The admin guide's collection: */*.app, and rsync leaving hidden files out.
collected=$work/collected
mkdir "$collected"
rsync -a --exclude '.*' "$spool/" "$collected/" || fail "rsync of the spool failed"
mapfile -t dirs < <(grep -o ' dir=[^ ]*' "$spool/sessions.log" | cut -d= -f2)
want=$(printf '%s\n' "${names[@]}" | sort | tr '\n' ' ')
for where in "$spool" "$collected"; do
    found=$(for d in "${dirs[@]}"; do ls -A "$where/$d"; done | sort | tr '\n' ' ')
    [ "$found" = "$want" ] || fail "in $where the four sessions' directories hold '$found', expected '$want'"
done
[ "$(cd "$spool" && ls -d */*.app | wc -l)" = 7 ] || fail "*/*.app of the spool: not the 7 applications saved"
[ "$(cd "$collected" && ls -d */*.app | wc -l)" = 7 ] || fail "*/*.app of the collection: not the 7 applications saved"
echo "2. handles '' .x 日本 Ab saved as ${names[*]} and collected: PASS"

# === 3. Fifty applicants at once, with the excerpt's settings. Each ssh -tt reads a FIFO nobody
# writes to, so that its input stays open and sends nothing.
: > "$spool/sessions.log"
mkfifo "$work/silence"
sleep 600 > "$work/silence" &
silence_pid=$!
burst=50
for n in $(seq $burst); do
    ( ssh "${ssh_options[@]}" -tt "$user@127.0.0.1" <"$work/silence" >"$work/burst$n.out" 2>"$work/burst$n.err" &
      echo $! > "$work/burst$n.pid"
      wait $!
      echo $? > "$work/burst$n.status" ) &
done
served() {  # how many have seen the program start (the alternate screen) or the board full
    local n count=0
    for n in $(seq $burst); do
        if grep -qF $'\e[?1049h' "$work/burst$n.out" 2>/dev/null ||
            grep -qF "the board is full" "$work/burst$n.err" 2>/dev/null; then
            count=$((count + 1))
        fi
    done
    echo $count
}
ended_early() { find "$work" -name 'burst*.status' | wc -l; }
deadline=$((SECONDS + 90))
while [ "$SECONDS" -le "$deadline" ] && [ "$(served)" -lt $burst ] && [ "$(ended_early)" = 0 ]; do sleep 0.5; done
[ "$(served)" = $burst ] ||
    fail "$(served) of $burst applicants served or told the board is full; $(ended_early) ssh clients ended: $(cat "$work"/burst*.err | sort | uniq -c)"
! grep -q "MaxStartups" "$work/sshd.log" || fail "sshd throttled the burst: $(grep MaxStartups "$work/sshd.log" | head -3)"
full=$(cat "$work"/burst*.err | grep -c "the board is full")
wait_live $((burst - full)) 10
kill "$silence_pid"
# Every applicant leaves, their clients killed: each session ends as a dropped connection does,
# and leaves no directory, having saved nothing.
for n in $(seq $burst); do kill "$(cat "$work/burst$n.pid")" 2>/dev/null; done
wait_log_lines $burst 30
[ "$(grep -Ec "$line_re$dir_re saved=0 status=129$" "$spool/sessions.log")" = $((burst - full)) ] ||
    fail "not $((burst - full)) log lines of status 129: $(sort "$spool/sessions.log" | cut -d' ' -f3- | sort | uniq -c)"
[ "$(grep -c " refused=full$" "$spool/sessions.log")" = "$full" ] || fail "not $full log lines of a full board"
wait_live 0 10
[ "$(connection_dirs)" = 7 ] || fail "$(connection_dirs) connection directories after the burst, expected the 7 that saved"
echo "3. $burst applicants at once: $((burst - full)) served, $full told the board is full, none dropped: PASS"

# === 4. The bounds.
# A session left alone: ended at its --idle limit (0.1 minutes) after its last key, status 129.
: > "$spool/sessions.log"
reconfigure "--idle 0.1"
connect 9
wait_row 9 25 "Press any key to continue" 30
keys 9 Space
last_key=$(date +%s%N)
sleep 4
[ ! -e "$work/ssh9.status" ] || fail "the idle session ended 4 s after its last key, before its 6 s"
wait_file "$work/ssh9.status" 15
idle_ms=$((($(date +%s%N) - last_key) / 1000000))
[ "$idle_ms" -ge 6000 ] && [ "$idle_ms" -le 12000 ] || fail "the idle session ended $idle_ms ms after its last key, not 6 s"
[ "$(cat "$work/ssh9.status")" = 129 ] || fail "the idle session's ssh ended with $(cat "$work/ssh9.status"), not 129"
wait_log_lines 1 5
grep -Eq "$line_re$dir_re saved=0 status=129$" "$spool/sessions.log" || fail "the idle session's log line: $(cat "$spool/sessions.log")"
[ "$(connection_dirs)" = 7 ] || fail "the idle session's empty directory is still there"
echo "4a. idle limit 6 s: ended $idle_ms ms after the last key, status 129: PASS"

# --max-sessions 2: the third applicant is told, in one line, that the board is full.
: > "$spool/sessions.log"
reconfigure "--max-sessions 2"
# An entry left by a wrapper killed outright (nobody holds its lock) is not a session: it is
# dropped when found, and two applicants still get in.
touch "$spool/.sessions/20000101T000000Z-leftover"
connect 10
connect 11
wait_row 11 25 "Press any key to continue" 30
wait_live 2 5
[ ! -e "$spool/.sessions/20000101T000000Z-leftover" ] || fail "the leftover entry was not dropped"
# (Should the program start after all, it would wait for keys: the client is given 20 s.)
timeout 20 ssh "${ssh_options[@]}" -tt "$user@127.0.0.1" </dev/null >"$work/third.out" 2>"$work/third.err"
status=$?
[ "$status" = 2 ] || fail "the third applicant's ssh: status $status, expected 2 (stderr: $(cat "$work/third.err"))"
# With a terminal, what the wrapper writes on stderr reaches the client through it.
third=$(cat "$work/third.out" "$work/third.err" | tr -d '\r')
[ "$(printf '%s\n' "$third" | grep -c .)" = 1 ] && printf '%s\n' "$third" | grep -q "the board is full.*try again later" ||
    fail "the third applicant did not see the one line: '$third'"
wait_log_lines 1 5
grep -Eq "${line_re}dir=- saved=0 status=2 refused=full$" "$spool/sessions.log" || fail "no log line of the full board: $(cat "$spool/sessions.log")"
echo "4b. --max-sessions 2: the third refused with '$third': PASS"

# Ctrl-C in a session: the program ends by it, and so does the ssh client, with 130.
wait_row 10 25 "Press any key to continue" 30
keys 10 C-c
wait_file "$work/ssh10.status" 15
[ "$(cat "$work/ssh10.status")" = 130 ] || fail "after Ctrl-C the ssh client ended with $(cat "$work/ssh10.status"), not 130"
wait_log_lines 2 5
grep -Eq "$line_re$dir_re saved=0 status=130$" "$spool/sessions.log" || fail "no log line of status 130: $(cat "$spool/sessions.log")"
kill "$(cat "$work/ssh11.pid")"
wait_log_lines 3 15
echo "4c. Ctrl-C: the ssh client ended with 130: PASS"

# A log replaced by a symbolic link: not written through, the connection refused with a line.
reconfigure
mv "$spool/sessions.log" "$work/log-was"
echo "not the log" > "$work/elsewhere"
ln -s "$work/elsewhere" "$spool/sessions.log"
timeout 20 ssh "${ssh_options[@]}" -tt "$user@127.0.0.1" </dev/null >"$work/link.out" 2>"$work/link.err"
status=$?
[ "$status" = 1 ] || fail "with a linked log the ssh client ended with $status, not 1 (stderr: $(cat "$work/link.err"))"
linked=$(cat "$work/link.out" "$work/link.err" | tr -d '\r')
[ "$(printf '%s\n' "$linked" | grep -c .)" = 1 ] && printf '%s\n' "$linked" | grep -q "sessions.log is a symbolic link" ||
    fail "not the one line about the linked log: '$linked'"
[ "$(cat "$work/elsewhere")" = "not the log" ] || fail "the log was written through its link: $(cat "$work/elsewhere")"
[ "$(connection_dirs)" = 7 ] || fail "a connection with a linked log made a directory"
echo "4d. a linked log: refused with '$linked': PASS"

# --max-sessions 1, and a client that keeps its connection but stops reading (stopped, its
# input held open): once sshd's window for it and the sockets' buffers are full, the program's
# output stalls at the pty, and 30 s after that the session ends as a hang-up does, freeing the
# place for the next applicant. The stall's start is when the program last wrote a byte (its
# wchar in /proc stands still from there).
mv "$work/log-was" "$spool/sessions.log" 2>/dev/null || rm -f "$spool/sessions.log"
: > "$spool/sessions.log"
reconfigure "--max-sessions 1"
mkfifo "$work/stall.in"
sleep 900 > "$work/stall.in" &
holder=$!
env TERM=xterm-256color ssh "${ssh_options[@]}" -tt "$user@127.0.0.1" < "$work/stall.in" > /dev/null 2>&1 &
stalled_client=$!
wait_live 1 15
program_pid=
for _ in $(seq 50); do
    for p in /proc/[0-9]*; do
        [ "$(cat "$p/comm" 2>/dev/null)" = telvo-appgen ] || continue
        case "$(readlink "$p/cwd" 2>/dev/null)" in "$spool"/*) program_pid=${p#/proc/} ;; esac
    done
    [ -n "$program_pid" ] && break
    sleep 0.1
done
[ -n "$program_pid" ] || fail "no program of the stalled session found"
kill -STOP "$stalled_client"
written() { sed -n 's/^wchar: //p' "/proc/$program_pid/io" 2>/dev/null; }
last=$(written) last_change=$(date +%s%N)
deadline=$((SECONDS + 240))
while [ "$(live)" != 0 ] && [ "$SECONDS" -le "$deadline" ]; do
    now=$(written)
    [ -n "$now" ] && [ "$now" != "$last" ] && { last=$now; last_change=$(date +%s%N); }
    sleep 0.2
done
freed_ms=$((($(date +%s%N) - last_change) / 1000000))
[ "$(live)" = 0 ] || fail "the session whose client stopped reading still holds its place after 240 s"
[ "$freed_ms" -le 32000 ] || fail "the place was free ${freed_ms} ms after the program's output stalled, not within 32 s"
wait_log_lines 1 10
grep -Eq "$line_re$dir_re saved=0 status=129$" "$spool/sessions.log" ||
    fail "the stalled session's log line is not status 129: $(cat "$spool/sessions.log")"
connect 12
wait_row 12 25 "Press any key to continue" 30
kill -KILL "$stalled_client" "$holder" "$(cat "$work/ssh12.pid")" 2>/dev/null
echo "4e. a client that stops reading: its place free ${freed_ms} ms after the program's output stalled (${last} bytes written), the next applicant served: PASS"

# A save that fails (the program run where no file can be made: its session's directory made
# read-only, or sysfs for root, who may write any directory): the client sees the program's
# message and no path of the server; the log line gives the reason by its errno name.
cat > "$work/closed_program.sh" <<SHIM
#!/bin/sh
if [ "\$(id -u)" = 0 ]; then cd /sys || exit 1; else chmod a-w . || exit 1; fi
exec $(quote "$program") "\$@"
SHIM
chmod +x "$work/closed_program.sh"
real_program=$program
program=$work/closed_program.sh
: > "$spool/sessions.log"
reconfigure
program=$real_program
connect 13
to_form 13
keys 13 -l Zq
for _ in $(seq 29); do keys 13 Enter; done
wait_row 13 13 "Save this application? (Y/N/ESC)" 5
keys 13 y
wait_file "$work/ssh13.status" 15
[ "$(cat "$work/ssh13.status")" = 1 ] || fail "the failed save's ssh ended with $(cat "$work/ssh13.status"), not 1"
screen=$(t capture-pane -p -t s13)
grep -qF "Error creating application!" <<<"$screen" || fail "the client did not see the program's message: $screen"
grep -qF -e "$spool" -e "/sys" -e "cannot write" <<<"$screen" && fail "the client was shown a path or the reason: $screen"
# (The line of the applicant served after the stalled session may come in meanwhile.)
deadline=$((SECONDS + 10))
until grep -Eq "$line_re$dir_re saved=0 status=1 error=EACCES$" "$spool/sessions.log"; do
    [ "$SECONDS" -le "$deadline" ] || fail "the failed save's log line: $(cat "$spool/sessions.log")"
    sleep 0.1
done
find "$spool" -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -perm -u+w -exec chmod u+w {} +
echo "4f. a failed save: the client saw the message alone, the log line says error=EACCES: PASS"
