#!/bin/bash
# `cmake --install` puts exactly the program's files under the prefix and nothing elsewhere: the
# build tree is installed with prefix /usr into a DESTDIR, where a file installed outside the
# prefix would show up beside usr/.
#   install_test.sh BUILD_DIR HAS_ICON HAS_WINDOW LIBDIR
set -u
build=$1 has_icon=$2 has_window=$3 libdir=$4
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
DESTDIR=$dest cmake --install "$build" --prefix /usr >"$dest.log" 2>&1 || { cat "$dest.log"; rm -f "$dest.log"; fail "cmake --install failed"; }
rm -f "$dest.log"

expected="usr/bin/telvo-appgen
usr/bin/telvo-apps
usr/games/telvo-appgen
usr/libexec/telvo-appgen/telvo-appgen-shell
usr/libexec/telvo-appgen/try-door
usr/sbin/telvo-appgen-ssh
usr/share/applications/telvo-appgen.desktop
usr/share/doc/telvo-appgen-window/changelog.Debian.gz
usr/share/doc/telvo-appgen-window/copyright
usr/share/doc/telvo-appgen/LICENSE
usr/share/doc/telvo-appgen/admin.md
usr/share/doc/telvo-appgen/applicant.md
usr/share/doc/telvo-appgen/reviewer.md
usr/share/doc/telvo-appgen/sysop.md
usr/share/doc/telvo-appgen/changelog.Debian.gz
usr/share/doc/telvo-appgen/copyright
usr/share/man/man1/telvo-apps.1.gz
usr/share/man/man6/telvo-appgen.6.gz
usr/share/man/man8/telvo-appgen-ssh.8.gz
usr/share/telvo-appgen/ssh-setup.sh
usr/sbin/telvo-appgen-web
usr/share/man/man8/telvo-appgen-web.8.gz
usr/lib/systemd/system/telvo-appgen-web.service
usr/lib/sysusers.d/telvo-appgen-web.conf
usr/share/telvo-appgen/nginx-site.example"
# The web service's page, where the web build had made it when this build was configured: the
# install rules say so (the page may have been made since, by the browser tests running beside).
if grep -q 'telvo-appgen.html' "$build/packaging/cmake_install.cmake"; then
    expected="$expected
usr/share/telvo-appgen/web/telvo-appgen.html"
else
    echo "no web page expected: the web build had not made it"
fi
if [ "$has_icon" = ON ]; then
    for size in 48 64 128 256; do expected="$expected
usr/share/icons/hicolor/${size}x${size}/apps/telvo-appgen.png"; done
else
    echo "no icon expected: the build has no VGA rasteriser"
fi
if [ "$has_window" = ON ]; then
    expected="$expected
usr/$libdir/telvo-appgen/telvo-window.so"
else
    echo "no window module expected: the build has no window"
fi
installed=$(cd "$dest" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
expected=$(printf '%s\n' "$expected" | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files differ from those expected:
$(diff <(echo "$expected") <(echo "$installed"))"

for program in usr/bin/telvo-appgen usr/bin/telvo-apps usr/sbin/telvo-appgen-ssh usr/libexec/telvo-appgen/telvo-appgen-shell usr/libexec/telvo-appgen/try-door usr/sbin/telvo-appgen-web; do
    [ "$(stat -c %a "$dest/$program")" = 755 ] || fail "$program is mode $(stat -c %a "$dest/$program"), not 755"
done
if [ "$has_window" = ON ]; then
    # The installed program finds its window beside it, and the terminal program maps none of
    # its libraries.
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$dest/usr/bin/telvo-appgen" --window </dev/null \
        >/dev/null 2>"$dest.err"
    grep -q "cannot open a window" "$dest.err" ||
        fail "the installed program did not load its window: $(cat "$dest.err")"
    rm -f "$dest.err"
fi
for file in usr/share/man/man6/telvo-appgen.6.gz usr/share/man/man1/telvo-apps.1.gz usr/share/doc/telvo-appgen/LICENSE usr/share/applications/telvo-appgen.desktop; do
    [ "$(stat -c %a "$dest/$file")" = 644 ] || fail "$file is mode $(stat -c %a "$dest/$file"), not 644"
done
[ "$(readlink "$dest/usr/games/telvo-appgen")" = ../bin/telvo-appgen ] ||
    fail "usr/games/telvo-appgen is not a link to ../bin/telvo-appgen: $(ls -l "$dest/usr/games/telvo-appgen")"
src=$(cd "$(dirname "$0")/../.." && pwd)
for guide in admin applicant reviewer sysop; do
    cmp -s "$dest/usr/share/doc/telvo-appgen/$guide.md" "$src/docs/$guide.md" ||
        fail "the installed $guide.md is not docs/$guide.md"
    [ "$(stat -c %a "$dest/usr/share/doc/telvo-appgen/$guide.md")" = 644 ] || fail "$guide.md is not mode 644"
done
gzip -dc "$dest/usr/share/man/man6/telvo-appgen.6.gz" | cmp -s - "$src/packaging/telvo-appgen.6" ||
    fail "the installed man page is not packaging/telvo-appgen.6"
gzip -dc "$dest/usr/share/man/man1/telvo-apps.1.gz" | cmp -s - "$src/packaging/telvo-apps.1" ||
    fail "the installed man page is not packaging/telvo-apps.1"
"$dest/usr/bin/telvo-apps" --version | grep -qx "telvo-apps [0-9.]*" || fail "the installed telvo-apps --version"
if [ "$has_icon" = ON ]; then
    file -b "$dest/usr/share/icons/hicolor/48x48/apps/telvo-appgen.png" | grep -q "PNG image data, 48 x 48" ||
        fail "the 48x48 icon is not a 48 x 48 PNG: $(file -b "$dest/usr/share/icons/hicolor/48x48/apps/telvo-appgen.png")"
fi
# The installed wrapper finds its set-up beside it, and its login shell finds the wrapper.
"$dest/usr/sbin/telvo-appgen-ssh" setup --bogus >/dev/null 2>"$dest.err"
[ $? = 2 ] && grep -q '^usage: ' "$dest.err" || fail "the installed wrapper's setup: $(cat "$dest.err")"
"$dest/usr/libexec/telvo-appgen/telvo-appgen-shell" -c 'echo not a shell' </dev/null >"$dest.out" 2>"$dest.err"
grep -q "cannot read the settings /etc/telvo-appgen/ssh.conf" "$dest.err" && ! grep -q "not a shell" "$dest.out" ||
    fail "the installed login shell did not run the installed wrapper: $(cat "$dest.out" "$dest.err")"
rm -f "$dest.err" "$dest.out"
echo PASS
