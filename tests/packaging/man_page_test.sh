#!/bin/sh
# The man page renders without a warning from groff (-ww: every warning) and through man(1) as a
# user reads it, has the sections a reader looks for, and names the version being built.
#   man_page_test.sh PAGE VERSION
page=$1 version=$2
if ! command -v groff >/dev/null 2>&1; then
    echo "SKIP: groff is not installed (Debian groff-base): the man page is not checked"
    exit 77
fi
status=0
warnings=$(LC_ALL=C.UTF-8 groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "FAIL: groff -ww warns:"; echo "$warnings"; status=1; }
if command -v man >/dev/null 2>&1; then
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "FAIL: man --warnings=w warns:"; echo "$warnings"; status=1; }
else
    echo "man is not installed (Debian man-db): checked with groff alone"
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES "EXIT STATUS" ENVIRONMENT EXAMPLES; do
    grep -qx "\.SH \"*$section\"*" "$page" || { echo "FAIL: no section $section"; status=1; }
done
for variable in TERM COLORTERM ESCDELAY DISPLAY WAYLAND_DISPLAY; do
    sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$page" | grep -qx "\.B $variable" ||
        { echo "FAIL: ENVIRONMENT says nothing of $variable"; status=1; }
done
grep -q "^\.TH .*\"telvo-appgen $version\"" "$page" || { echo "FAIL: the .TH line does not name version $version"; status=1; }
[ $status = 0 ] && echo PASS
exit $status
