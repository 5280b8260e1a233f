#!/bin/bash
# telvo-appgen-ssh setup and remove against a second sshd of the test's own on 127.0.0.1: its
# configuration, drop-in folder, settings and slice folder under a root of the test's own in /tmp,
# never the machine's. The service user is a system user of a name of this run's own, removed at
# the end. It runs the tests' login shell, the wrapper and the program, which the test copies into
# ROOT/bin, where every user may pass wherever the build tree lies; the login shell finds the
# wrapper beside it and the settings in ROOT/etc/telvo-appgen/.
#
# 1. setup --no-password --max-startups: the user (its login shell the package's small program,
#    home /, not in /etc/shells), the spool, the block as sshd -T sees it for the user and, for
#    root, nothing changed but MaxStartups; sshd reloaded through its pid file. An empty password
#    over ssh -tt reaches the program; ssh with a command and `su USER -c` reach only the wrapper,
#    which turns them away for want of a terminal (client=- for su). Run again: nothing changed.
# 2. Refused: an existing user not the service's (root); a configuration that does not include the
#    drop-in folder (the drop-in is then taken back).
# 3. --keys: a key login reaches the program, the empty password is refused.
# 4. remove: sshd -T as before setup, the user locked and kept with its spool, logins refused.
#
#   setup_test.sh PROGRAM WRAPPER TEST_LOGIN_SHELL
set -u
built_program=$1 built_wrapper=$2 built_shell=$3
sshd=$(PATH=$PATH:/usr/sbin command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || { echo "SKIP: sshd is not installed (Debian openssh-server)"; exit 77; }
for tool in ssh ssh-keygen useradd userdel su; do
    command -v "$tool" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null 2>&1 ||
        { echo "SKIP: $tool is not installed"; exit 77; }
done
[ "$(id -u)" = 0 ] || { echo "SKIP: setup makes a system user: run as root"; exit 77; }
user=telvo-t$$
root=$(mktemp -d /tmp/telvo-ssh-setup.XXXXXX) || { echo "FAIL: no test root in /tmp" >&2; exit 1; }
work=$root/work
sshd_pid=
cleanup() {
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
    for f in "$work"/*.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
    getent passwd "$user" >/dev/null && userdel "$user" 2>/dev/null
    getent group "$user" >/dev/null && groupdel "$user" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/bin" "$root/etc/ssh/sshd_config.d" "$root/noinclude" "$root/work"
chmod 755 "$root" "$root/bin" "$root/etc" "$root/work"
# The copies the service user runs, the wrapper with the setup commands it reads beside it.
program=$root/bin/telvo-appgen wrapper=$root/bin/telvo-appgen-ssh test_shell=$root/bin/telvo_test_login_shell
cp "$built_program" "$program" && cp "$built_wrapper" "$wrapper" && cp "$built_shell" "$test_shell" &&
    cp "$(dirname "$built_wrapper")/ssh-setup.sh" "$root/bin/" && chmod 755 "$root"/bin/* ||
    { echo "FAIL: cannot copy the programs into $root/bin" >&2; exit 1; }
for path in "$test_shell" "$wrapper" "$program"; do
    if ! runuser -u nobody -- test -x "$path" 2>/dev/null; then
        echo "SKIP: another user cannot reach $path (a folder above it is closed to others)"
        exit 77
    fi
done
export PATH=$root/bin:$PATH:/usr/sbin:/sbin LC_ALL=C.UTF-8
mkdir -p /run/sshd
fail() {
    echo "FAIL: $*" >&2
    echo "--- sshd:" >&2; tail -15 "$work/sshd.log" >&2
    echo "--- sessions.log:" >&2; cat "$root/spool/sessions.log" >&2 2>/dev/null
    exit 1
}
export TELVO_SSHD=$sshd TELVO_SSHD_CONFIG=$root/etc/ssh/sshd_config TELVO_ETC=$root/etc/telvo-appgen \
       TELVO_SYSTEMD_DIR=$root/etc/systemd/system TELVO_LOGIN_SHELL=$test_shell
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" && ssh-keygen -q -t ed25519 -N '' -f "$work/client_key" || fail "no keys"
port=$((20000 + RANDOM % 40000))
config_body="ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile $work/sshd.pid
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
LogLevel INFO"
# sshd reads the keys file only where every folder above it is closed to others (StrictModes).
# The test root lies under /tmp (1777): where a folder above it is open, the test's sshd leaves
# that check to the test, which holds the keys file and its folder to it below.
open_ancestor=
dir=$root
while dir=$(dirname "$dir"); [ "$dir" != / ]; do
    case $(stat -c %A "$dir") in ?????w????* | ????????w?*) open_ancestor=$dir ;; esac
done
[ -z "$open_ancestor" ] || config_body="$config_body
StrictModes no"
printf 'Include %s/etc/ssh/sshd_config.d/*.conf\n%s\n' "$root" "$config_body" > "$TELVO_SSHD_CONFIG"
printf '%s\n' "$config_body" > "$root/noinclude/sshd_config"
"$sshd" -D -e -f "$TELVO_SSHD_CONFIG" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do grep -q "Server listening" "$work/sshd.log" && break; sleep 0.1; done
grep -q "Server listening" "$work/sshd.log" || fail "the test's sshd did not start (port $port)"
effective() { "$sshd" -T -f "$TELVO_SSHD_CONFIG" -C "user=$1,host=localhost,addr=127.0.0.1" | LC_ALL=C sort; }
root_before=$(effective root)
setup() { "$wrapper" setup --user "$user" --spool "$root/spool" "$@" >"$work/setup.out" 2>&1; }

# An empty password, given by an askpass program; or a key.
printf '#!/bin/sh\necho\n' > "$work/askpass" && chmod 755 "$work/askpass"
ssh_as() {  # MODE(password|key) SSH-ARGS...
    local mode=$1; shift
    local auth=(-o PreferredAuthentications=password -o PubkeyAuthentication=no -o NumberOfPasswordPrompts=1)
    [ "$mode" = key ] && auth=(-o PreferredAuthentications=publickey -i "$work/client_key")
    SSH_ASKPASS=$work/askpass SSH_ASKPASS_REQUIRE=force DISPLAY=none ${ssh_exec:-} \
        ssh -F none -p "$port" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR \
            -o ConnectTimeout=10 "${auth[@]}" "$@"
}
# The program reached through ssh -tt: its alternate screen within 20 s; then the client killed.
reaches_program() {  # MODE
    rm -f "$work/tt.out"
    sleep 30 | ssh_exec=exec ssh_as "$1" -tt "$user@127.0.0.1" >"$work/tt.out" 2>"$work/tt.err" &
    local client=$!
    for _ in $(seq 200); do grep -qF $'\e[?1049h' "$work/tt.out" 2>/dev/null && break; sleep 0.1; done
    kill "$client" 2>/dev/null; wait "$client" 2>/dev/null
    grep -qF $'\e[?1049h' "$work/tt.out"
}
log_lines() { cat "$root/spool/sessions.log" 2>/dev/null | wc -l; }
wait_lines() { for _ in $(seq 100); do [ "$(log_lines)" -ge "$1" ] && return 0; sleep 0.1; done; return 1; }

# --help: the usage on standard output, status 0.
help=$("$wrapper" --help 2>"$work/help.err")
[ $? = 0 ] && grep -q "^usage: telvo-appgen-ssh setup" <<<"$help" && [ ! -s "$work/help.err" ] ||
    fail "--help: '$help' $(cat "$work/help.err")"

# === 1.
setup --no-password --max-startups 100:30:200 || fail "setup: $(cat "$work/setup.out")"
out=$(cat "$work/setup.out")
for said in "made the system user $user" "spool $root/spool: mode 700" "wrote $root/etc/ssh/sshd_config.d/telvo-appgen.conf" \
            "MaxStartups 100:30:200: a global option" "reloaded sshd (SIGHUP to $sshd_pid"; do
    grep -qF "$said" <<<"$out" || fail "setup did not say '$said': $out"
done
entry=$(getent passwd "$user") || fail "no user $user"
[ "$(cut -d: -f6,7 <<<"$entry")" = "/:$test_shell" ] || fail "the user's home and shell: $entry"
! grep -qxF "$test_shell" /etc/shells || fail "the login shell is in /etc/shells"
uid=$(id -u "$user")
[ "$(stat -c %a:%U "$root/spool")" = "700:$user" ] || fail "the spool is $(stat -c %a:%U "$root/spool")"
[ -f "$root/etc/systemd/system/user-$uid.slice.d/telvo-appgen.conf" ] || fail "no slice drop-in for uid $uid"
grep -qx "TasksMax=4096" "$root/etc/systemd/system/user-$uid.slice.d/telvo-appgen.conf" || fail "the slice has no TasksMax"
mine=$(effective "$user")
for line in "forcecommand $wrapper --settings $root/etc/telvo-appgen/ssh.conf" "permittty yes" "disableforwarding yes" \
            "permituserrc no" "maxsessions 1" "clientaliveinterval 30" "clientalivecountmax 4" \
            "passwordauthentication yes" "permitemptypasswords yes" "maxstartups 100:30:200"; do
    grep -qxF "$line" <<<"$mine" || fail "sshd -T for $user lacks '$line'"
done
diff <(grep -v '^maxstartups ' <<<"$root_before") <(effective root | grep -v '^maxstartups ') >/dev/null ||
    fail "setup changed sshd for root: $(diff <(echo "$root_before") <(effective root))"
echo "1a. setup: the user, the spool, the slice, the block for $user alone: PASS"

reaches_program password || fail "an empty password over ssh -tt did not reach the program: $(cat "$work/tt.err")"
wait_lines 1 || fail "no log line for the ssh session"
grep -Eq '^[0-9T:Z-]+ client=127\.0\.0\.1 dir=[^ -][^ ]* saved=0 status=129$' "$root/spool/sessions.log" ||
    fail "the session's log line: $(cat "$root/spool/sessions.log")"
# Without a terminal the session is the plain conversation (here ended at once by the end of
# input); the command asked for is never run, and ignored in the log.
plain_line="This session has no terminal, so the application goes on in plain lines."
out=$(ssh_as password -T "$user@127.0.0.1" 'echo ran-a-command' </dev/null 2>&1)
status=$?
[ "$status" = 0 ] && grep -qF "$plain_line" <<<"$out" && ! grep -q ran-a-command <<<"$out" ||
    fail "ssh with a command: status $status, '$out'"
wait_lines 2 || fail "no log line for the session with a command"
tail -1 "$root/spool/sessions.log" | grep -Eq ' client=127\.0\.0\.1 dir=[^ -][^ ]* saved=0 status=0 plain=1 command=ignored$' ||
    fail "the log line of the session with a command: $(tail -1 "$root/spool/sessions.log")"
out=$(su "$user" -c 'echo ran-a-command' </dev/null 2>&1)
status=$?
[ "$status" = 0 ] && grep -qF "$plain_line" <<<"$out" && ! grep -q ran-a-command <<<"$out" || fail "su -c: status $status, '$out'"
wait_lines 3 || fail "no log lines for su's session"
tail -1 "$root/spool/sessions.log" | grep -Eq ' client=- dir=[^ -][^ ]* saved=0 status=0 plain=1$' ||
    fail "su's log line: $(tail -1 "$root/spool/sessions.log")"
echo "1b. an empty password reaches the program; a command over ssh and su -c reach only the wrapper, in plain lines: PASS"

stamp=$(stat -c %Y.%i "$root/etc/ssh/sshd_config.d/telvo-appgen.conf")
setup --no-password --max-startups 100:30:200 || fail "setup again: $(cat "$work/setup.out")"
grep -q "nothing to change" "$work/setup.out" && ! grep -Eq "^telvo-appgen-ssh: (wrote|made|reloaded)" "$work/setup.out" ||
    fail "setup run again changed something: $(cat "$work/setup.out")"
[ "$(stat -c %Y.%i "$root/etc/ssh/sshd_config.d/telvo-appgen.conf")" = "$stamp" ] || fail "setup run again rewrote the drop-in"
echo "1c. setup run again: nothing changed: PASS"

# === 2.
"$wrapper" setup --user root --no-password >"$work/refused.out" 2>&1
[ $? = 1 ] && grep -q "root exists and is not this service's" "$work/refused.out" || fail "--user root: $(cat "$work/refused.out")"
refused_root=$(cat "$work/refused.out")
before=$(cat "$root/etc/ssh/sshd_config.d/telvo-appgen.conf")
TELVO_SSHD_CONFIG=$root/noinclude/sshd_config "$wrapper" setup --user "$user" --spool "$root/spool" --no-password \
    >"$work/refused.out" 2>&1
[ $? = 1 ] && grep -q "does not apply the block" "$work/refused.out" || fail "no Include: $(cat "$work/refused.out")"
[ ! -e "$root/noinclude/sshd_config.d/telvo-appgen.conf" ] || fail "the refused drop-in was left in place"
[ "$(cat "$root/etc/ssh/sshd_config.d/telvo-appgen.conf")" = "$before" ] || fail "a refused setup changed the first sshd's drop-in"
echo "2. refused: '$refused_root'; '$(tail -1 "$work/refused.out")': PASS"

# === 3.
setup --keys "$work/client_key.pub" || fail "setup --keys: $(cat "$work/setup.out")"
grep -qF "reloaded sshd" "$work/setup.out" || fail "setup --keys did not reload sshd: $(cat "$work/setup.out")"
effective "$user" | grep -qx "passwordauthentication no" || fail "--keys leaves password logins on"
for path in "$TELVO_ETC/authorized_keys" "$TELVO_ETC"; do
    case $(stat -c '%U %A' "$path") in
    "root "?????-??-?*) ;;
    *) fail "$path is not root's alone: $(stat -c '%U %A' "$path")" ;;
    esac
done
effective "$user" | grep -qx "maxstartups 10:30:100" || fail "MaxStartups not asked for, yet not sshd's own"
reaches_program key || fail "a key login did not reach the program: $(cat "$work/tt.err")"
ssh_as password -T "$user@127.0.0.1" true </dev/null >/dev/null 2>&1
[ $? = 255 ] || fail "with --keys a password login was not refused by sshd"
echo "3. --keys: a key login reaches the program, a password is refused: PASS"

# === 3b. A session made to cross its memory limit: 10 MiB of address space lets the program start
# (7 MiB) but not start the thread its carousel needs (an 8 MiB stack): the session ends, and its
# log line says which limit.
setup --keys "$work/client_key.pub" --memory 10 || fail "setup --memory 10: $(cat "$work/setup.out")"
grep -qx "memory=10" "$root/etc/telvo-appgen/ssh.conf" || fail "the settings do not hold memory=10"
: > "$root/spool/sessions.log"
mkfifo "$work/keys"
sleep 60 > "$work/keys" &
echo $! > "$work/keys.pid"
ssh_exec=exec ssh_as key -tt "$user@127.0.0.1" <"$work/keys" >"$work/mem.out" 2>&1 &
client=$!
for _ in $(seq 200); do grep -qF $'\e[?1049h' "$work/mem.out" 2>/dev/null && break; sleep 0.1; done
grep -qF $'\e[?1049h' "$work/mem.out" || fail "the program did not start under --memory 10: $(cat "$work/mem.out")"
sleep 2; printf ' ' > "$work/keys"; sleep 2; printf '\r' > "$work/keys"
wait_lines 1 || { kill "$client"; fail "no log line: the session did not end at its memory limit"; }
wait "$client"
grep -Eq ' saved=0 status=134 limit=memory$' "$root/spool/sessions.log" ||
    fail "the log line of a session past its memory limit: $(cat "$root/spool/sessions.log")"
kill "$(cat "$work/keys.pid")"; rm -f "$work/keys.pid"
echo "3b. --memory 10: the session ended with '$(cut -d' ' -f4- "$root/spool/sessions.log")': PASS"

# === 4.
"$wrapper" remove --user "$user" >"$work/remove.out" 2>&1 || fail "remove: $(cat "$work/remove.out")"
grep -q "reloaded sshd" "$work/remove.out" || fail "remove did not reload sshd: $(cat "$work/remove.out")"
[ "$(effective root)" = "$root_before" ] || fail "after remove sshd -T differs: $(diff <(echo "$root_before") <(effective root))"
[ ! -e "$root/etc/ssh/sshd_config.d/telvo-appgen.conf" ] || fail "remove left the drop-in"
getent shadow "$user" | cut -d: -f2 | grep -q '^!' || fail "remove did not lock $user: $(getent shadow "$user")"
[ -d "$root/spool" ] && getent passwd "$user" >/dev/null || fail "remove did not keep the user and the spool"
ssh_as key -T "$user@127.0.0.1" true </dev/null >/dev/null 2>&1
[ $? = 255 ] || fail "after remove a key login was not refused"
"$wrapper" remove --user "$user" >"$work/remove.out" 2>&1 && grep -q "nothing to change" "$work/remove.out" ||
    fail "remove run again: $(cat "$work/remove.out")"
echo "4. remove: sshd -T as before, $user locked and kept, logins refused: PASS"
echo PASS
