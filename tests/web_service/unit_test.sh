#!/usr/bin/env bash
# The web service as the package installs it: the build installed into a root of its own, where
# `systemd-analyze verify` checks the unit (with this machine's own units beside it, which the
# unit's dependencies name) and says nothing at all, the program the unit starts is there, and
# systemd-sysusers would make the unit's user from the package's entry.
# Usage: unit_test.sh BUILD_DIR
set -euo pipefail
build=$1
command -v systemd-analyze >/dev/null || { echo "SKIP: systemd-analyze is missing (Debian systemd)"; exit 77; }
[ -d /usr/lib/systemd/system ] || { echo "SKIP: no systemd units on this machine to verify against"; exit 77; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root/usr" >"$root/install.log" 2>&1 || { cat "$root/install.log"; exit 1; }
unit=$root/usr/lib/systemd/system/telvo-appgen-web.service
[ -f "$unit" ] || { echo "FAIL: the unit is not installed"; exit 1; }
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ -x "$root$exec_start" ] || { echo "FAIL: the unit starts $exec_start, which is not installed"; exit 1; }
[ -f "$root/usr/share/man/man8/telvo-appgen-web.8.gz" ] || { echo "FAIL: no telvo-appgen-web(8)"; exit 1; }
[ -f "$root/usr/share/telvo-appgen/nginx-site.example" ] || { echo "FAIL: no nginx-site.example"; exit 1; }
cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
for setting in 'User=telvo-appgen-web' 'StateDirectory=telvo-appgen-web' 'ProtectSystem=strict' 'NoNewPrivileges=yes' \
               'Restart=on-failure'; do
    grep -qx "$setting" "$unit" || { echo "FAIL: the unit lacks $setting"; exit 1; }
done
grep -q '^DynamicUser=' "$unit" && { echo "FAIL: the unit asks for a dynamic user"; exit 1; }
out=$(systemd-analyze verify --man=no --root="$root" /usr/lib/systemd/system/telvo-appgen-web.service 2>&1) ||
    { echo "FAIL: systemd-analyze verify:"; echo "$out"; exit 1; }
[ -z "$out" ] || { echo "FAIL: systemd-analyze verify says:"; echo "$out"; exit 1; }
echo "ok   systemd-analyze verify passes, silent"
users=$(systemd-sysusers --root="$root" --dry-run "$root/usr/lib/sysusers.d/telvo-appgen-web.conf" 2>&1 || true)
grep -q "telvo-appgen-web" <<<"$users" || { echo "FAIL: systemd-sysusers makes no user: $users"; exit 1; }
echo "ok   systemd-sysusers makes the user: $(grep -m1 telvo-appgen-web <<<"$users")"
