#!/usr/bin/env bash
# The window is a module the program loads only when asked for: the program itself maps no SDL,
# libpng, X, Wayland or GL library; without its module, --window says so in one line, naming
# where the package puts the module (LIBDIR/telvo-appgen/ beside the program's bin/) and the
# package that brings it, and ends with status 2.
#   module_test.sh PATH-TO-telvo-appgen LIBDIR
program=$(realpath "$1")
libdir=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
graphics=$(ldd "$program" | grep -iE 'sdl|png|libx|xcb|wayland|libgl|egl|drm' )
[ -z "$graphics" ] || fail "the program maps graphics libraries: $graphics"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/usr/bin"
cp "$program" "$work/usr/bin/telvo-appgen"
DISPLAY=:0 timeout 20 "$work/usr/bin/telvo-appgen" --window </dev/null >/dev/null 2>"$work/err"
status=$?
[ "$status" = 2 ] || fail "without its module, --window ended with status $status, not 2"
[ "$(wc -l <"$work/err")" = 1 ] || fail "not one line on stderr: $(cat "$work/err")"
grep -q "^telvo-appgen: the window is not installed: " "$work/err" || fail "stderr does not say why: $(cat "$work/err")"
grep -qF " $work/usr/$libdir/telvo-appgen/telvo-window.so " "$work/err" ||
    fail "stderr does not name $work/usr/$libdir/telvo-appgen/telvo-window.so: $(cat "$work/err")"
grep -qF "telvo-appgen-window" "$work/err" || fail "stderr does not name the package telvo-appgen-window: $(cat "$work/err")"
echo "ok: $(cat "$work/err")"
