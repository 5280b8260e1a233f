#!/bin/bash
# A burst of applicants over a real sshd: `telvo-appgen-ssh setup` (the block, --max-startups as
# telvo-appgen-ssh(8) advises for bursts) on a second sshd of its own on 127.0.0.1, configured
# under a root of its own in /tmp (the tests' login shell, the wrapper and the program copied into
# its bin/, where the service user may reach them; the login shell reads its settings from
# ../etc/telvo-appgen/ there), never the machine's. APPLICANTS ssh -tt clients (200 by default) connect at once; each must reach the
# program (its alternate screen) or be told the board is full; one that ends with neither was
# dropped. While they wait at the splash, the programs' resident memory and CPU time are read from
# /proc. Then every client leaves, and the log must hold a line for each. Bounded: 120 s for the
# burst to be served, 60 s for the log. Run as root (setup makes a system user of the run's own
# name, removed at the end):
#
#   bench/ssh_burst.sh BUILD_DIR [APPLICANTS] [MAX_SESSIONS]
set -u
build=$(cd "${1:?usage: $0 BUILD_DIR [APPLICANTS] [MAX_SESSIONS]}" && pwd)
applicants=${2:-200} max_sessions=${3:-64}
src=$(cd "$(dirname "$0")/.." && pwd)
sshd=$(PATH=$PATH:/usr/sbin command -v sshd) || { echo "no sshd (Debian openssh-server)"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "run as root: setup makes a system user"; exit 77; }
ulimit -n 8192
mkdir -p /run/sshd
user=telvo-b$$
root=$(mktemp -d /tmp/telvo-ssh-burst.XXXXXX) || { echo "no root in /tmp"; exit 1; }
work=$root/work
sshd_pid= silence_pid=
cleanup() {
    for f in "$work"/c*.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
    [ -n "$silence_pid" ] && kill "$silence_pid" 2>/dev/null
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
    sleep 1
    getent passwd "$user" >/dev/null && userdel "$user" 2>/dev/null
    getent group "$user" >/dev/null && groupdel "$user" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; tail -5 "$work/sshd.log" >&2; exit 1; }
mkdir -p "$root/bin" "$root/etc/ssh/sshd_config.d" "$root/work"
chmod 755 "$root" "$root/bin" "$root/etc" "$root/work"
wrapper=$root/bin/telvo-appgen-ssh
cp "$build/telvo-appgen" "$build/contrib/ssh/telvo_test_login_shell" "$src/contrib/ssh/telvo-appgen-ssh" \
   "$src/contrib/ssh/ssh-setup.sh" "$root/bin/" && chmod 755 "$root"/bin/* || fail "cannot copy the programs into $root/bin"
export PATH=$root/bin:$PATH:/usr/sbin:/sbin LC_ALL=C.UTF-8
export TELVO_SSHD=$sshd TELVO_SSHD_CONFIG=$root/etc/ssh/sshd_config TELVO_ETC=$root/etc/telvo-appgen \
       TELVO_SYSTEMD_DIR=$root/etc/systemd/system TELVO_LOGIN_SHELL=$root/bin/telvo_test_login_shell
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || fail "no host key"
port=$((20000 + RANDOM % 40000))
cat > "$TELVO_SSHD_CONFIG" <<CONFIG
Include $root/etc/ssh/sshd_config.d/*.conf
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile $work/sshd.pid
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
LogLevel INFO
CONFIG
"$sshd" -D -e -f "$TELVO_SSHD_CONFIG" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do grep -q "Server listening" "$work/sshd.log" && break; sleep 0.1; done
startups=$((applicants + 56)):30:$((2 * applicants + 112))
"$wrapper" setup --user "$user" --spool "$root/spool" --no-password --max-startups "$startups" \
    --max-sessions "$max_sessions" >"$work/setup.out" 2>&1 || fail "setup: $(cat "$work/setup.out")"
for _ in $(seq 50); do grep -q "Received SIGHUP" "$work/sshd.log" && grep -c "Server listening" "$work/sshd.log" | grep -qx 2 && break; sleep 0.1; done

mkfifo "$work/silence"
sleep 600 > "$work/silence" &
silence_pid=$!
started=$(date +%s%N)
for n in $(seq "$applicants"); do
    ( SSH_ASKPASS=/bin/true SSH_ASKPASS_REQUIRE=force DISPLAY=none \
          ssh -F none -p "$port" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR \
              -o PreferredAuthentications=password -o PubkeyAuthentication=no -o ConnectTimeout=60 \
              -tt "$user@127.0.0.1" <"$work/silence" >"$work/c$n.out" 2>"$work/c$n.err" &
      echo $! > "$work/c$n.pid"
      wait $!
      echo $? > "$work/c$n.status" ) &
done
count() {  # served full dropped
    local n served=0 full=0 dropped=0
    for n in $(seq "$applicants"); do
        if grep -qF $'\e[?1049h' "$work/c$n.out" 2>/dev/null; then served=$((served + 1))
        elif cat "$work/c$n.out" "$work/c$n.err" 2>/dev/null | grep -qF "the board is full"; then full=$((full + 1))
        elif [ -f "$work/c$n.status" ]; then dropped=$((dropped + 1))
        fi
    done
    echo "$served $full $dropped"
}
deadline=$((SECONDS + 120))
while [ "$SECONDS" -le "$deadline" ]; do
    set -- $(count)
    [ $(($1 + $2 + $3)) = "$applicants" ] && break
    sleep 0.5
done
served_ms=$((($(date +%s%N) - started) / 1000000))
set -- $(count)
served=$1 full=$2 dropped=$3
echo "$applicants at once (MaxStartups $startups, --max-sessions $max_sessions): $served served, $full told the board is full, $dropped dropped, in $served_ms ms"
[ "$dropped" = 0 ] || fail "$dropped dropped: $(cat "$work"/c*.err | sort | uniq -c | sort -rn | head -3)"
[ $((served + full)) = "$applicants" ] || fail "only $((served + full)) of $applicants answered in 120 s"
! grep -q "MaxStartups" "$work/sshd.log" || fail "sshd throttled: $(grep -m1 MaxStartups "$work/sshd.log")"

# The sessions at the splash: each program's resident memory now and at its peak, and its CPU
# time from the start to here (its start and the splash's animation), from /proc.
sleep 5
pids=$(pgrep -u "$user" -x telvo-appgen)
[ -n "$pids" ] || fail "no program of $user running"
hz=$(getconf CLK_TCK)
awk -v hz="$hz" -v n="$(echo $pids | wc -w)" '
    FILENAME ~ /status$/ && $1 == "VmRSS:" {rss += $2}
    FILENAME ~ /status$/ && $1 == "VmHWM:" {if ($2 > hwm) hwm = $2}
    FILENAME ~ /stat$/ {cpu += $14 + $15}
    END {printf "per session (%d at the splash): resident %.1f MiB on average, peak %.1f MiB at most, CPU %.0f ms on average\n",
                n, rss / n / 1024, hwm / 1024, cpu / n / hz * 1000}' \
    $(for p in $pids; do echo /proc/$p/status /proc/$p/stat; done)
free -m | awk '$1 == "Mem:" {print "machine: " $3 " MiB used of " $2}'

kill "$silence_pid"; silence_pid=
for n in $(seq "$applicants"); do kill "$(cat "$work/c$n.pid")" 2>/dev/null; done
deadline=$((SECONDS + 60))
# The log is made by the first session to end: until then it has no lines.
log_lines() { cat "$root/spool/sessions.log" 2>/dev/null | wc -l; }
while [ "$SECONDS" -le "$deadline" ] && [ "$(log_lines)" -lt "$applicants" ]; do sleep 0.5; done
lines=$(log_lines)
[ "$lines" = "$applicants" ] || fail "$lines log lines for $applicants applicants"
[ "$(grep -c ' refused=full$' "$root/spool/sessions.log")" = "$full" ] || fail "not $full log lines of a full board"
[ "$(grep -Ec ' status=129$' "$root/spool/sessions.log")" = "$served" ] || fail "not $served log lines of a session left"
echo "log: $lines lines, $served sessions ended as dropped connections, $full refused=full"
echo PASS
