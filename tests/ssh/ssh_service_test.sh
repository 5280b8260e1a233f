#!/bin/bash
# The SSH service for real: an sshd of the test's own on a free port of 127.0.0.1, with its own
# host key and an authorized key made here, running the sshd_config excerpt of contrib/ssh for the
# current user with the wrapper as its ForceCommand. Three applicants connect at once with ssh -tt
# (each in its own tmux session) and save an application under the same handle and role; a fourth
# is cut off by killing its ssh client in the middle of a form; sessions without a terminal are
# refused, with or without a command of their own. Then the spool holds three Ab-Artist.app, each
# in its own connection's directory and each the page of its own session, no temporary file, and
# the log a line for every connection.
#
# With TELVO-APPS, telvo-apps then collects the spool (tests/apps/collect_check.sh).
#
#   ssh_service_test.sh PROGRAM WRAPPER SSHD_CONFIG_EXCERPT [TELVO-APPS]
set -u
program=$1 wrapper=$2 excerpt=$3 reader=${4:-}
for f in "$program" "$wrapper"; do
    [ -x "$f" ] || { echo "usage: $0 PROGRAM WRAPPER SSHD_CONFIG_EXCERPT ($f is not executable)" >&2; exit 2; }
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

# --- the server
user=$(id -un)
ssh-keygen -q -t ed25519 -N '' -C host -f "$work/host_key" || fail "no host key"
ssh-keygen -q -t ed25519 -N '' -C applicant -f "$work/client_key" || fail "no client key"
cp "$work/client_key.pub" "$work/authorized_keys"
quote() { printf "'%s'" "$1"; }  # the paths are the test's own: no quote in them
write_config() {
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
    # The README's excerpt as it stands, for this user, this spool and this build.
    sed -e "s|^Match User .*|Match User $user|" \
        -e "s|^\( *\)ForceCommand .*|\1ForceCommand $(quote "$wrapper") $(quote "$spool") $(quote "$program")|" \
        "$excerpt" >> "$work/sshd_config"
}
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

# Three at once, step by step in lockstep, so that all three are connected throughout; the fourth
# joins them and is cut off in its form.
for n in 1 2 3 4; do connect $n; done
for n in 1 2 3 4; do wait_row $n 25 "Press any key to continue" 30; done
for n in 1 2 3 4; do keys $n Space; done
for n in 1 2 3 4; do wait_row $n 20 "Exit Application" 30; done
for n in 1 2 3 4; do to_artist $n; done
for n in 1 2 3 4; do keys $n Enter; done
for n in 1 2 3 4; do wait_row $n 14 "Handle    :" 5; done
for n in 1 2 3 4; do keys $n -l Ab; keys $n Enter; keys $n -l "Session $n"; done
for n in 1 2 3 4; do wait_row $n 15 "Real Name : Session $n" 5; done
[ "$(find "$spool" -mindepth 1 -maxdepth 1 -type d | wc -l)" = 4 ] || fail "not one directory per connection"

kill -KILL "$(cat "$work/ssh4.pid")" || fail "no ssh client of session 4 to kill"
deadline=$((SECONDS + 15))
while [ "$SECONDS" -le "$deadline" ] && [ "$(log_lines)" -lt 1 ]; do sleep 0.1; done
[ "$(log_lines)" = 1 ] || fail "no log line for the connection that was cut off"
cut_line=$(cat "$spool/sessions.log")

for n in 1 2 3; do for _ in $(seq 28); do keys $n Enter; done; done
for n in 1 2 3; do wait_row $n 13 "Save this application? (Y/N/ESC)" 5; done
for n in 1 2 3; do keys $n y; done
for n in 1 2 3; do wait_row $n 20 "Artist Application" 5; done
for n in 1 2 3; do keys $n Left; done
for n in 1 2 3; do wait_row $n 20 "Exit Application" 5; done
for n in 1 2 3; do keys $n Enter; done
for n in 1 2 3; do sleep 0.5; keys $n x; done
for n in 1 2 3; do wait_file "$work/ssh$n.status" 15; done
for n in 1 2 3; do
    [ "$(cat "$work/ssh$n.status")" = 0 ] || fail "session $n: ssh ended with status $(cat "$work/ssh$n.status")"
done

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
[ -z "$(find "$spool" -name '.*')" ] || fail "a temporary file was left: $(find "$spool" -name '.*')"
[ "$(find "$spool" -name '*.app' | wc -l)" = 3 ] || fail "the connection cut off left an application"

# --- sessions without a terminal
refused() {  # [COMMAND...]
    local status
    ssh "${ssh_options[@]}" -T "$user@127.0.0.1" "$@" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 2 ] || fail "ssh -T $*: status $status, expected 2 (stderr: $(cat "$work/err"))"
    [ "$(wc -l < "$work/err")" = 1 ] && grep -q "needs a terminal" "$work/err" ||
        fail "ssh -T $*: stderr is not the one line: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "ssh -T $*: wrote on stdout: $(cat "$work/out")"
}
refused
refused touch "$work/ran-the-applicants-command"
[ ! -e "$work/ran-the-applicants-command" ] || fail "the applicant's command ran"

# --- the log: a line for each of the six connections
[ "$(log_lines)" = 6 ] || fail "$(log_lines) log lines for 6 connections"
echo "$cut_line" | grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z client=127\.0\.0\.1 dir=[0-9]{8}T[0-9]{6}Z-[A-Za-z0-9]+ saved=0 status=129$" ||
    fail "the log line of the connection cut off: '$cut_line'"
[ "$(grep -Ec ' client=127\.0\.0\.1 dir=[0-9]{8}T[0-9]{6}Z-[A-Za-z0-9]+ saved=1 status=0$' "$spool/sessions.log")" = 3 ] ||
    fail "not three log lines of a saved application and status 0"
[ "$(grep -c ' client=127\.0\.0\.1 dir=- saved=0 status=2$' "$spool/sessions.log")" = 2 ] ||
    fail "not two log lines of a refused session"
echo "cut off: $cut_line"
if [ -n "$reader" ]; then
    bash "$(dirname "$0")/../apps/collect_check.sh" "$reader" "$spool" || exit 1
fi
echo "PASS"
