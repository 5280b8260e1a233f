#!/bin/bash
# The Debian package made by CPack from this build: its name, version, section and dependencies
# (computed by dpkg-shlibdeps), every file under /usr, and lintian without an error. Its warnings
# are printed. Depends: is checked against the libraries that the package's ELF files need, each
# one's package found by asking dpkg who installed it: every one must be named, whichever file of
# the package links it, and with the window built SDL2's and libpng's among them.
# With RUN_WINDOW ON, the package's program opens its window under Xvfb.
#   deb_test.sh BUILD_DIR VERSION HAS_WINDOW [RUN_WINDOW]
set -u
build=$1 version=$2 has_window=$3 run_window=${4:-$3}
for tool in cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file readelf:binutils lintian:lintian; do
    if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
        echo "SKIP: ${tool%%:*} is not installed (Debian ${tool#*:}): the package is not checked"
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

# The libraries the package's ELF files need, and the package each comes from on this machine.
dpkg-deb -x "$deb" "$out/root"
needed=$(find "$out/root" -type f -exec sh -c 'for f; do readelf -d "$f" 2>/dev/null; done' - {} + |
         sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
[ -n "$needed" ] || fail "no ELF file of the package needs a shared library"
ldconfig=$(PATH=$PATH:/usr/sbin:/sbin command -v ldconfig) || fail "no ldconfig (Debian libc-bin)"
owner() {  # the package that installed library $1, as the dynamic linker finds it
    local path candidate
    path=$("$ldconfig" -p | awk -v lib="$1" '$1 == lib && /x86-64|x86_64|64bit/ {print $NF; exit}')
    [ -n "$path" ] || path=$("$ldconfig" -p | awk -v lib="$1" '$1 == lib {print $NF; exit}')
    [ -n "$path" ] || return 1
    for candidate in "$path" "${path#/usr}" "/usr$path" "$(realpath "$path")"; do
        dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1 | grep . && return 0
    done
    return 1
}
depends_names=$(echo "$depends" | tr ',|' '\n\n' | awk '{print $1}' | sort -u)
for library in $needed; do
    package=$(owner "$library") || fail "no installed package holds $library, which the package needs"
    echo "$depends_names" | grep -qxF "$package" || fail "Depends: lacks $package (for $library): $depends"
done
echo "needs: $(echo $needed)"
if [ "$has_window" = ON ]; then
    echo "$needed" | grep -q '^libSDL2-2\.0\.so' || fail "the window is built, yet no file of the package needs SDL2"
    echo "$needed" | grep -q '^libpng16\.so' || fail "the window is built, yet no file of the package needs libpng"
    echo "$depends_names" | grep -q '^libsdl2' || fail "Depends: names no SDL2 package: $depends"
    echo "$depends_names" | grep -q '^libpng' || fail "Depends: names no libpng package: $depends"
fi

outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./')
[ -z "$outside" ] || fail "files outside /usr: $outside"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/bin/telvo-appgen' || fail "no /usr/bin/telvo-appgen"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/bin/telvo-apps' || fail "no /usr/bin/telvo-apps"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/share/man/man1/telvo-apps.1.gz' || fail "no telvo-apps(1)"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/telvo-appgen > "$out/program"
file -b "$out/program" | grep -q ", stripped" || fail "the program is not stripped: $(file -b "$out/program")"

if [ "$run_window" = ON ]; then
    if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
        echo "Xvfb or xdotool is not installed (Debian xvfb, xdotool): the package's window is not run"
    else
        # The package's files as dpkg lays them out, in a folder of their own: the program finds
        # its window module beside it. A home of its own for Mesa's caches.
        . "$(dirname "$(realpath "$0")")/../support/own_home.sh"
        own_home "$out"
        . "$(dirname "$(realpath "$0")")/../support/xvfb.sh"
        start_xvfb "$out" 1280x1024x24 || fail "Xvfb did not start"
        xvfb=$xvfb_pid
        "$out/root/usr/bin/telvo-appgen" --window >/dev/null 2>"$out/window.err" &
        app=$!
        window=
        for _ in $(seq 300); do
            window=$(xdotool search --onlyvisible --name "^telvo-appgen$" 2>/dev/null | head -1)
            [ -n "$window" ] && break
            kill -0 "$app" 2>/dev/null || break
            sleep 0.1
        done
        if [ -n "$window" ]; then
            xdotool windowfocus --sync "$window" key ctrl+c
            wait "$app"
            status=$?
        else
            kill "$app" 2>/dev/null
            wait "$app"
            status=none
        fi
        kill "$xvfb"
        [ -n "$window" ] || fail "the package's program opened no window: $(cat "$out/window.err")"
        [ "$status" = 130 ] || fail "the package's window closed with status $status, not 130"
        echo "the package's program opened its window"
    fi
fi

lintian --fail-on error --tag-display-limit 0 "$deb" >"$out/lintian" 2>&1
status=$?
grep -v "running with root privileges" "$out/lintian"
[ $status = 0 ] || fail "lintian reports errors"
echo PASS
