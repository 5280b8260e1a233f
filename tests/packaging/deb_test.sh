#!/bin/bash
# The Debian package made by CPack from this build: its name, version, section and dependencies
# (computed by dpkg-shlibdeps), every file under /usr, and lintian without an error. Its warnings
# are printed. There are two: telvo-appgen, the server's, and telvo-appgen-window (the window
# module, the desktop entry, the icons). Each one's Depends: is checked against the libraries that
# its ELF files need, each one's package found by asking dpkg who installed it: every one must be
# named, whichever file of the package links it. telvo-appgen's name no desktop library (SDL, X,
# sound, Wayland), nor do theirs as apt resolves them here; telvo-appgen-window's name SDL2's and
# telvo-appgen of the same version.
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
main_deb=$(find "$out" -maxdepth 1 -name 'telvo-appgen_*.deb')
window_deb=$(find "$out" -maxdepth 1 -name 'telvo-appgen-window_*.deb')
[ -n "$main_deb" ] || fail "cpack made no telvo-appgen_*.deb: $(ls "$out")"
if [ "$has_window" = ON ]; then
    [ -n "$window_deb" ] || fail "the window is built, yet cpack made no telvo-appgen-window_*.deb: $(ls "$out")"
fi
echo "packages: ${main_deb##*/} ${window_deb##*/}"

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
# A package's fields, and the libraries its ELF files need each named by its package in Depends:
# (sets depends, depends_names and needed for the package's checks below).
check_package() {  # DEB NAME
    local deb=$1 name=$2 library package
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = "$name" ] || fail "Package: $(field Package), expected $name"
    [ "$(field Version)" = "$version-1" ] || fail "$name: Version: $(field Version), expected $version-1"
    [ "$(field Section)" = games ] || fail "$name: Section: $(field Section)"
    [ -n "$(field Maintainer)" ] || fail "$name: no Maintainer"
    [ "$(field Description | wc -l)" -gt 3 ] || fail "$name: no long description"
    depends=$(field Depends)
    for library in libc6 libstdc++6 libgcc-s1; do
        echo "$depends" | tr ',' '\n' | awk '{print $1}' | grep -qxF "$library" || fail "$name: Depends lacks $library: $depends"
    done
    rm -rf "$out/$name"
    dpkg-deb -x "$deb" "$out/$name"
    needed=$(find "$out/$name" -type f -exec sh -c 'for f; do readelf -d "$f" 2>/dev/null; done' - {} + |
             sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
    [ -n "$needed" ] || fail "no ELF file of $name needs a shared library"
    depends_names=$(echo "$depends" | tr ',|' '\n\n' | awk '{print $1}' | sort -u)
    for library in $needed; do
        package=$(owner "$library") || fail "no installed package holds $library, which $name needs"
        echo "$depends_names" | grep -qxF "$package" || fail "$name: Depends: lacks $package (for $library): $depends"
    done
    echo "$name needs: $(echo $needed)"
    echo "$name depends: $depends"
}

# The server's package: no desktop library, by what its files link or what it depends on.
desktop='^(libsdl|libx[a-z0-9-]*[0-9]$|libwayland|libdecor|libpulse|libasound|libpipewire|libjack|libsndio|libdrm|libgl|libegl|libgbm|libvulkan|libdbus)'
check_package "$main_deb" telvo-appgen
! echo "$needed" | grep -Eiq '^(libSDL|libX|libwayland|libpulse|libasound|libGL|libEGL|libdrm)' ||
    fail "a file of telvo-appgen needs a desktop library: $(echo $needed)"
! echo "$depends_names" | grep -Eq "$desktop" || fail "telvo-appgen depends on a desktop library: $depends"
echo "$needed" | grep -q '^libpng16\.so' || fail "telvo-apps (its PNG export) does not need libpng"
# Nor does anything it depends on bring one, as apt would resolve it on this machine.
if command -v apt-cache >/dev/null 2>&1; then
    pulled=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
                 --no-enhances $(echo "$depends_names") 2>/dev/null | grep -v '^ ' | sort -u | grep -E "$desktop")
    [ -z "$pulled" ] || fail "telvo-appgen's dependencies pull desktop libraries: $(echo $pulled)"
fi
deb=$main_deb
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/bin/telvo-appgen' || fail "no /usr/bin/telvo-appgen"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/bin/telvo-apps' || fail "no /usr/bin/telvo-apps"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/share/man/man1/telvo-apps.1.gz' || fail "no telvo-apps(1)"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/sbin/telvo-appgen-ssh' || fail "no /usr/sbin/telvo-appgen-ssh"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx './usr/share/man/man8/telvo-appgen-ssh.8.gz' || fail "no telvo-appgen-ssh(8)"
! dpkg-deb -c "$deb" | awk '{print $6}' | grep -Eq 'telvo-window|\.desktop$|/icons/' || fail "telvo-appgen holds a file of the window's"

if [ -n "$window_deb" ]; then
    check_package "$window_deb" telvo-appgen-window
    echo "$depends" | tr ',' '\n' | grep -qx " *telvo-appgen (= $version-1)" ||
        fail "telvo-appgen-window does not depend on telvo-appgen (= $version-1): $depends"
    if [ "$has_window" = ON ]; then
        echo "$needed" | grep -q '^libSDL2-2\.0\.so' || fail "the window is built, yet no file of telvo-appgen-window needs SDL2"
        echo "$depends_names" | grep -q '^libsdl2' || fail "telvo-appgen-window: Depends: names no SDL2 package: $depends"
        dpkg-deb -c "$window_deb" | awk '{print $6}' | grep -q '/telvo-appgen/telvo-window\.so$' || fail "no window module in telvo-appgen-window"
    fi
    dpkg-deb -c "$window_deb" | awk '{print $6}' | grep -qx './usr/share/applications/telvo-appgen.desktop' ||
        fail "no desktop entry in telvo-appgen-window"
fi
# Both packages' files as dpkg lays them out, for the checks below.
dpkg-deb -x "$main_deb" "$out/root"
[ -n "$window_deb" ] && dpkg-deb -x "$window_deb" "$out/root"

for deb in $main_deb $window_deb; do
    outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./')
    [ -z "$outside" ] || fail "files outside /usr in ${deb##*/}: $outside"
done
deb=$main_deb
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

# telvo-appgen's maintainer scripts: the postinst (the web service's user) and the prerm (the SSH
# service taken down), both executable, the prerm acting on remove and deconfigure alone.
mkdir "$out/control"
dpkg-deb --control "$main_deb" "$out/control" || fail "dpkg-deb cannot read telvo-appgen's control files"
for script in postinst prerm; do
    [ -f "$out/control/$script" ] || fail "telvo-appgen has no $script: $(ls "$out/control")"
    [ "$(stat -c %a "$out/control/$script")" = 755 ] || fail "telvo-appgen's $script is mode $(stat -c %a "$out/control/$script")"
done
grep -q '^    remove | deconfigure) ;;$' "$out/control/prerm" || fail "telvo-appgen's prerm does not act on remove and deconfigure"
grep -q 'telvo-appgen-web' "$out/control/postinst" || fail "telvo-appgen's postinst is not the web service's"
lintian --fail-on error --tag-display-limit 0 $main_deb $window_deb >"$out/lintian" 2>&1
status=$?
grep -v "running with root privileges" "$out/lintian"
[ $status = 0 ] || fail "lintian reports errors"
echo PASS
