# telvo-appgen-ssh setup and remove, read by telvo-appgen-ssh (POSIX sh). See telvo-appgen-ssh(8).
#
# setup makes the service user (a system user whose login shell is telvo-appgen-shell, with no
# home it can write), its spool, the settings the wrapper reads, and sshd's drop-in with the
# user's Match block; it checks the drop-in with `sshd -t`, and with `sshd -T` that the block
# reaches the service user and changes nothing for any other, before sshd is reloaded. Each step
# says what it did; a step with nothing to do says so, and a second run changes nothing.
#
# The paths are the machine's own; the environment may point them elsewhere, to set a second sshd
# up (the tests do):
#   TELVO_SSHD          sshd's program (sshd on PATH, else /usr/sbin/sshd)
#   TELVO_SSHD_CONFIG   its configuration (/etc/ssh/sshd_config); the drop-in goes in
#                       sshd_config.d/ beside it. Another configuration than the machine's is
#                       reloaded through its PidFile only.
#   TELVO_ETC           the settings and the authorized keys (/etc/telvo-appgen)
#   TELVO_SYSTEMD_DIR   where the user's slice drop-in goes (/etc/systemd/system, where systemd
#                       runs; given, it is written even where systemd does not run)
#   TELVO_LOGIN_SHELL   the user's login shell (the installed telvo-appgen-shell)

say() { echo "$me: $*"; }
refuse() { echo "$me: $*" >&2; exit 1; }
changed=0

setup_paths() {
    sshd=${TELVO_SSHD:-$(PATH=$PATH:/usr/sbin:/sbin command -v sshd || echo /usr/sbin/sshd)}
    sshd_config=${TELVO_SSHD_CONFIG:-/etc/ssh/sshd_config}
    drop_in_dir=$(dirname "$sshd_config")/sshd_config.d
    drop_in=$drop_in_dir/telvo-appgen.conf
    etc=${TELVO_ETC:-/etc/telvo-appgen}
    settings=$etc/ssh.conf
    keys_file=$etc/authorized_keys
    wrapper=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
    login_shell=${TELVO_LOGIN_SHELL:-$(cd "$(dirname "$0")/.." && pwd)/libexec/telvo-appgen/telvo-appgen-shell}
    [ "$(id -u)" = 0 ] || refuse "$command must be run by root"
    [ -x "$sshd" ] || refuse "no sshd at $sshd (Debian openssh-server)"
    [ -f "$sshd_config" ] || refuse "no sshd configuration at $sshd_config"
}

# sshd's effective configuration for a connection of user $1 (sshd -T), sorted, without the lines
# named in $2 (a grep -E pattern of keywords).
effective() {
    "$sshd" -T -f "$sshd_config" -C "user=$1,host=telvo-probe.invalid,addr=192.0.2.1,laddr=192.0.2.2,lport=22" 2>&1 |
        grep -Ev "^(${2:-x-none})( |$)" | LC_ALL=C sort
}

# Put file $1 in place with content $2 (mode $3), saying so, unless it already holds exactly that.
put_file() {
    if [ -f "$1" ] && [ "$(cat "$1")" = "$2" ] && [ "$(stat -c %a "$1")" = "$3" ]; then
        say "$1: unchanged"
        return 1
    fi
    printf '%s\n' "$2" > "$1.new" && chmod "$3" "$1.new" && chown 0:0 "$1.new" && mv "$1.new" "$1" ||
        refuse "cannot write $1"
    say "wrote $1"
    changed=1
}

# sshd reloaded as this machine runs it: systemd, the init script, or SIGHUP to the pid in its
# PidFile; a second sshd (TELVO_SSHD_CONFIG) by its PidFile alone. Not running, it reads the
# drop-in when it starts.
reload_sshd() {
    if [ "$sshd_config" = /etc/ssh/sshd_config ] && [ -z "${TELVO_SSHD:-}" ]; then
        if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
            for unit in ssh sshd; do
                if systemctl is-active --quiet "$unit"; then
                    systemctl reload "$unit" || refuse "systemctl reload $unit failed"
                    say "reloaded sshd (systemctl reload $unit)"
                    return
                fi
            done
        fi
        if [ -x /etc/init.d/ssh ] && command -v service >/dev/null 2>&1 && service ssh status >/dev/null 2>&1; then
            service ssh reload >/dev/null || refuse "service ssh reload failed"
            say "reloaded sshd (service ssh reload)"
            return
        fi
    fi
    pid_file=$("$sshd" -T -f "$sshd_config" -C "user=root,host=localhost,addr=127.0.0.1" 2>/dev/null | sed -n 's/^pidfile //p')
    pid=$(cat "$pid_file" 2>/dev/null)
    case $pid in '' | *[!0-9]*) pid= ;; esac
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -HUP "$pid" || refuse "cannot signal sshd ($pid, from $pid_file)"
        say "reloaded sshd (SIGHUP to $pid, from $pid_file)"
    else
        say "sshd is not running (no live pid in ${pid_file:-its PidFile}): it reads the drop-in when it starts"
    fi
}

# Drop-in $drop_in given content $1 ('' to take it away): checked by sshd -t, then by sshd -T
# (the service user $user gets its block; every other user's configuration is as before, but for
# the global keywords in $2), then reloaded. On any failure the drop-in is put back as it was.
install_drop_in() {
    new=$1 globals=$2
    if [ -n "$new" ] && [ -f "$drop_in" ] && [ "$(cat "$drop_in")" = "$new" ]; then
        say "$drop_in: unchanged"
        return
    fi
    if [ -z "$new" ] && ! [ -e "$drop_in" ]; then
        say "$drop_in: not there"
        return
    fi
    "$sshd" -t -f "$sshd_config" 2>/dev/null ||
        refuse "sshd -t refuses $sshd_config as it is, before any change: $("$sshd" -t -f "$sshd_config" 2>&1 | head -3)"
    # Other users' configuration is compared with sshd's without any drop-in of this service's.
    saved=
    if [ -f "$drop_in" ]; then
        saved=$(mktemp "$drop_in_dir/.telvo-appgen.XXXXXXXX") && mv "$drop_in" "$saved" || refuse "cannot keep $drop_in"
    fi
    others_before=$(effective root "$globals")
    [ -n "$saved" ] && cp -p "$saved" "$drop_in"
    put_back() {
        if [ -n "$saved" ]; then mv "$saved" "$drop_in"; else rm -f "$drop_in"; fi
        refuse "$*: $drop_in is as it was"
    }
    if [ -n "$new" ]; then
        mkdir -p "$drop_in_dir" && printf '%s\n' "$new" > "$drop_in.new" && chmod 644 "$drop_in.new" &&
            mv "$drop_in.new" "$drop_in" || put_back "cannot write $drop_in"
    else
        rm -f "$drop_in"
    fi
    check=$("$sshd" -t -f "$sshd_config" 2>&1) || put_back "sshd -t refuses the drop-in: $(echo "$check" | head -3)"
    if [ -n "$new" ]; then
        mine=$(effective "$user")
        echo "$mine" | grep -qxF "forcecommand $wrapper --settings $settings" ||
            put_back "sshd does not apply the block to $user ($sshd_config has no Include of sshd_config.d/*.conf before its own Match blocks, or an earlier line wins)"
        others=$(effective root "$globals")
        if [ "$others" != "$others_before" ]; then
            differ=$(printf '%s\n' "$others_before" > "$drop_in_dir/.before.$$"; echo "$others" | diff "$drop_in_dir/.before.$$" - | grep '^[<>]' | head -5; rm -f "$drop_in_dir/.before.$$")
            put_back "the block would change sshd for users other than $user: $(echo $differ)"
        fi
    fi
    [ -n "$saved" ] && rm -f "$saved"
    if [ -n "$new" ]; then say "wrote $drop_in (sshd -t: good)"; else say "took away $drop_in (sshd -t: good)"; fi
    changed=1
    reload_sshd
}

valid_user() { printf '%s' "$1" | grep -Eqx '[a-z_][a-z0-9_-]{0,30}'; }
valid_path() { printf '%s' "$1" | grep -Eqx '(/[A-Za-z0-9._-]+)+' && ! printf '%s' "$1" | grep -Eq '(^|/)\.\.?(/|$)'; }

ssh_setup() {
    user=apply spool=/var/spool/telvo-appgen auth= keys_from= max_startups=
    idle=15 max_sessions=64 memory_mb=256 cpu_seconds=600 tasks_max=4096 memory_max_mb=8192
    while [ $# -gt 0 ]; do
        option=$1 value=
        case $1 in
            --no-password) auth=password; shift; continue ;;
            --*=*) option=${1%%=*} value=${1#*=}; shift ;;
            --user | --spool | --keys | --idle | --max-sessions | --max-startups | --memory | --cpu | --tasks-max | --memory-max)
                [ $# -ge 2 ] || usage
                value=$2; shift 2 ;;
            *) usage ;;
        esac
        case $option in
            --user) user=$value ;;
            --spool) spool=$value ;;
            --keys) auth=keys keys_from=$value ;;
            --idle) valid_minutes "$value" || usage; idle=$value ;;
            --max-sessions) valid_count "$value" || usage; max_sessions=$value ;;
            --memory) valid_count "$value" || usage; memory_mb=$value ;;
            --cpu) valid_count "$value" || usage; cpu_seconds=$value ;;
            --tasks-max) valid_count "$value" || usage; tasks_max=$value ;;
            --memory-max) valid_count "$value" || usage; memory_max_mb=$value ;;
            --max-startups) printf '%s' "$value" | grep -Eqx '[1-9][0-9]*(:[0-9]+:[1-9][0-9]*)?' || usage; max_startups=$value ;;
            *) usage ;;
        esac
    done
    [ -n "$auth" ] || refuse "setup needs --no-password (applicants log in with an empty password) or --keys FILE (with a key of FILE)"
    valid_user "$user" || refuse "--user $user: not a user name (lower-case letters, digits, _ and -)"
    valid_path "$spool" || refuse "--spool $spool: not an absolute path of letters, digits, ., _ and -"
    setup_paths
    [ -x "$login_shell" ] || refuse "no login shell at $login_shell"
    program=$(command -v telvo-appgen) || refuse "telvo-appgen is not on PATH"
    if [ "$auth" = keys ]; then
        [ -f "$keys_from" ] && [ -r "$keys_from" ] || refuse "--keys $keys_from: not a readable file"
        ssh-keygen -l -f "$keys_from" >/dev/null 2>&1 || refuse "--keys $keys_from: not a file of public keys (ssh-keygen -l refuses it)"
    fi

    # The user: made here, or made here before (a system user with this login shell); any other
    # account of that name is somebody's, and the block's logins must not reach it.
    if entry=$(getent passwd "$user"); then
        uid=$(echo "$entry" | cut -d: -f3)
        shell=$(echo "$entry" | cut -d: -f7)
        sys_uid_max=$(awk '$1 == "SYS_UID_MAX" {print $2}' /etc/login.defs 2>/dev/null)
        [ "$shell" = "$login_shell" ] && [ "$uid" != 0 ] && [ "$uid" -le "${sys_uid_max:-999}" ] ||
            refuse "the user $user exists and is not this service's (uid $uid, shell $shell): the block would open it to applicants; choose another --user"
        say "user $user (uid $uid): there"
    else
        useradd --system --user-group --no-create-home --home-dir / --shell "$login_shell" \
                --comment "telvo-appgen applicants" "$user" || refuse "useradd $user failed"
        uid=$(id -u "$user")
        say "made the system user $user (uid $uid, home /, login shell $login_shell)"
        changed=1
    fi
    # Its password: empty for --no-password, none that can be given for --keys ('*': not locked,
    # which would also refuse keys where sshd does not use PAM). Never expired, never locked.
    want_password=; [ "$auth" = keys ] && want_password='*'
    shadow=$(getent shadow "$user")
    if [ "$(echo "$shadow" | cut -d: -f2)" != "$want_password" ] || [ -n "$(echo "$shadow" | cut -d: -f8)" ]; then
        usermod -p "$want_password" -e '' "$user" 2>/dev/null || refuse "usermod $user failed"
        if [ "$auth" = keys ]; then say "user $user: no password (logins by key)"; else say "user $user: empty password"; fi
        changed=1
    else
        say "user $user: password unchanged"
    fi

    # The spool: the user's alone; one left by another account is not taken over.
    if [ -d "$spool" ]; then
        owner=$(stat -c %u "$spool")
        [ "$owner" = "$uid" ] || refuse "the spool $spool belongs to uid $owner, not to $user ($uid): choose another --spool"
    fi
    if ! [ -d "$spool" ] || [ "$(stat -c %a:%u:%g "$spool")" != "700:$uid:$(id -g "$user")" ]; then
        mkdir -p "$spool" && chown "$user:$(id -gn "$user")" "$spool" && chmod 700 "$spool" || refuse "cannot make $spool"
        say "spool $spool: mode 700, owned by $user"
        changed=1
    else
        say "spool $spool: unchanged"
    fi

    # The settings the wrapper reads, and the keys, in root's folder.
    mkdir -p "$etc" && chmod 755 "$etc" || refuse "cannot make $etc"
    put_file "$settings" "# Written by $me setup; read by $me --settings. Run setup again to change it.
spool=$spool
program=$program
idle=$idle
max_sessions=$max_sessions
memory=$memory_mb
cpu=$cpu_seconds" 644
    if [ "$auth" = keys ]; then
        put_file "$keys_file" "$(cat "$keys_from")" 644
    fi

    # The slice of all the user's sessions (sshd's sessions join it through pam_systemd).
    if [ -n "${TELVO_SYSTEMD_DIR:-}" ] || [ -d /run/systemd/system ]; then
        slice_dir=${TELVO_SYSTEMD_DIR:-/etc/systemd/system}/user-$uid.slice.d
        mkdir -p "$slice_dir" || refuse "cannot make $slice_dir"
        if put_file "$slice_dir/telvo-appgen.conf" "# Written by $me setup: all sessions of $user together.
[Slice]
TasksMax=$tasks_max
MemoryMax=${memory_max_mb}M" 644 && [ -z "${TELVO_SYSTEMD_DIR:-}" ]; then
            systemctl daemon-reload || refuse "systemctl daemon-reload failed"
        fi
    else
        say "systemd does not run here: no slice for $user (--tasks-max and --memory-max unused)"
    fi

    block="# Written by $me setup, taken away by $me remove; run setup again to change it.
"
    globals=
    if [ -n "$max_startups" ]; then
        block="$block# A global option (sshd takes it only outside a Match): for every user of this sshd.
MaxStartups $max_startups
"
        globals=maxstartups
        say "MaxStartups $max_startups: a global option, for every connection to this sshd"
    fi
    block="${block}Match User $user
    ForceCommand $wrapper --settings $settings
    PermitTTY yes
    DisableForwarding yes
    PermitUserRC no
    MaxSessions 1
    ClientAliveInterval 30
    ClientAliveCountMax 4"
    if [ "$auth" = password ]; then
        block="$block
    PasswordAuthentication yes
    PermitEmptyPasswords yes"
    else
        block="$block
    AuthorizedKeysFile $keys_file
    PubkeyAuthentication yes
    PasswordAuthentication no
    KbdInteractiveAuthentication no"
    fi
    block="$block
Match all"
    install_drop_in "$block" "$globals"
    [ "$changed" = 1 ] || say "nothing to change"
}

ssh_remove() {
    user=apply
    while [ $# -gt 0 ]; do
        case $1 in
            --user=*) user=${1#*=}; shift ;;
            --user) [ $# -ge 2 ] || usage; user=$2; shift 2 ;;
            *) usage ;;
        esac
    done
    valid_user "$user" || refuse "--user $user: not a user name"
    setup_paths
    install_drop_in "" ""
    if entry=$(getent passwd "$user"); then
        [ "$(echo "$entry" | cut -d: -f7)" = "$login_shell" ] ||
            refuse "the user $user is not this service's (its shell is $(echo "$entry" | cut -d: -f7)): left alone"
        if getent shadow "$user" | cut -d: -f2 | grep -q '^!' && [ "$(getent shadow "$user" | cut -d: -f8)" = 1 ]; then
            say "user $user: locked already"
        else
            usermod -L -e 1 "$user" || refuse "usermod -L $user failed"
            say "locked the user $user (kept, with its spool, so that its files pass to no later account)"
            changed=1
        fi
    else
        say "no user $user"
    fi
    [ "$changed" = 1 ] || say "nothing to change"
}
