#!/bin/bash
# The Debian package made by CPack from this build: its name, version, section and dependencies
# (computed by dpkg-shlibdeps), every file under /usr, and lintian without an error. Its warnings
# are printed.
#   deb_test.sh BUILD_DIR VERSION
set -u
build=$1 version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (Debian cmake, dpkg-dev, lintian): the package is not checked"
        exit 77
    fi
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1) ||
    { cat "$out/cpack.log"; fail "cpack failed"; }
deb=$(find "$out" -maxdepth 1 -name 'telvo-appgen_*.deb')
[ -n "$deb" ] || fail "cpack made no telvo-appgen_*.deb: $(ls "$out")"
echo "package: ${deb##*/}"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = telvo-appgen ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version), expected $version-1"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
for library in libc6 libstdc++6 libgcc-s1; do
    echo "$depends" | tr ',' '\n' | awk '{print $1}' | grep -qxF "$library" || fail "Depends lacks $library: $depends"
done
[ "$(field Description | wc -l)" -gt 3 ] || fail "no long description"

outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./')
[ -z "$outside" ] || fail "files outside /usr: $outside"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/bin/telvo-appgen' || fail "no /usr/bin/telvo-appgen"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/bin/telvo-apps' || fail "no /usr/bin/telvo-apps"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/share/man/man1/telvo-apps.1.gz' || fail "no telvo-apps(1)"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/telvo-appgen > "$out/program"
file -b "$out/program" | grep -q ", stripped" || fail "the program is not stripped: $(file -b "$out/program")"

lintian --fail-on error --tag-display-limit 0 "$deb" >"$out/lintian" 2>&1
status=$?
grep -v "running with root privileges" "$out/lintian"
[ $status = 0 ] || fail "lintian reports errors"
echo PASS
