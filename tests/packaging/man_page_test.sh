#!/bin/sh
# The man page renders without a warning from groff (-ww: every warning) and through man(1) as a
# user reads it, has the sections a reader looks for (SECTIONS, the program's by default) and
# ENVIRONMENT names the VARIABLES (none when given empty), it names the version being built and
# says where the guides are; SEE ALSO names every other page of this project.
#   man_page_test.sh PAGE VERSION [SECTIONS [VARIABLES]]
page=$1 version=$2
sections=${3:-NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES EXIT_STATUS ENVIRONMENT EXAMPLES}
variables=${4-TERM COLORTERM ESCDELAY DISPLAY WAYLAND_DISPLAY}  # given empty: none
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
for section in $sections; do
    section=$(echo "$section" | tr _ ' ')
    grep -qx "\.SH \"*$section\"*" "$page" || { echo "FAIL: no section $section"; status=1; }
done
for variable in $variables; do
    sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$page" | grep -qx "\.B $variable" ||
        { echo "FAIL: ENVIRONMENT says nothing of $variable"; status=1; }
done
grep -q "^\.TH .*\"telvo-appgen $version\"" "$page" || { echo "FAIL: the .TH line does not name version $version"; status=1; }
# It says where the guides are installed.
grep -q '/usr/share/doc/telvo\(\\\)\{0,1\}-appgen/' "$page" || { echo "FAIL: the page does not say where the guides are (/usr/share/doc/telvo-appgen/)"; status=1; }
# SEE ALSO names each of the project's other pages (the web service's among them).
self=$(sed -n 's/^\.TH \([^ ]*\) \([0-9]\) .*/\1(\2)/p' "$page" | tr 'A-Z' 'a-z')
see_also=$(sed -n '/^\.SH "*SEE ALSO"*/,/^\.SH /p' "$page" | sed -n 's/^\.BR \([^ ]*\) (\([0-9]\)).*/\1(\2)/p')
for other in "telvo-appgen(6)" "telvo-apps(1)" "telvo-appgen-ssh(8)" "telvo-appgen-web(8)"; do
    [ "$other" = "$self" ] && continue
    echo "$see_also" | grep -qxF "$other" || { echo "FAIL: SEE ALSO does not name $other"; status=1; }
done
[ $status = 0 ] && echo PASS
exit $status
