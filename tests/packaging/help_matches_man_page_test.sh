#!/bin/sh
# `telvo-appgen --help` and the man page list the same options: every option named in the left
# column of the lines of --help that begin with two spaces and a "-" ("  -h, --help",
# "  --colours=MODE, --colors=MODE"), against every option in the tags of the .TP and .TQ items of
# the man page's OPTIONS section. Options are compared by name (what stands before "=" or a
# space), so "--aspect=4:3|square" in one and "--aspect={4:3|square}" in the other agree. A help
# without such lines is a usage alone, whose synopses name the options.
#   help_matches_man_page_test.sh PROGRAM PAGE
program=$1 page=$2
help=$("$program" --help </dev/null 2>/dev/null)
status=$?
[ $status = 0 ] || { echo "FAIL: --help ended with status $status"; exit 1; }
from_help=$(printf '%s\n' "$help" | sed -n 's/^  \(-[^ ,]*\(, -[^ ,]*\)*\).*/\1/p' | tr ',' '\n' |
            sed -n 's/^ *\(--*[A-Za-z0-9][a-z0-9-]*\).*/\1/p' | sort -u)
# A help that is a usage alone ("usage: prog setup [--user NAME] ...", as the SSH wrapper's) gives
# its options in its synopses: every option named there.
[ -n "$from_help" ] || from_help=$(printf '%s\n' "$help" | grep -o -- '\(^\|[][ (|]\)--*[A-Za-z0-9][a-z0-9-]*' |
                                   sed 's/^[][ (|]//' | sort -u)
from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed -n '/^\.T[PQ]$/{n;p}' | sed -e 's/\\-/-/g' |
            grep -o '\(^\|[ "]\)--*[A-Za-z0-9][a-z0-9-]*' | sed 's/^[ "]//' | sort -u)
[ -n "$from_help" ] || { echo "FAIL: --help lists no option (a line of two spaces and --option, or a usage)"; exit 1; }
[ -n "$from_page" ] || { echo "FAIL: the man page's OPTIONS list no option"; exit 1; }
if [ "$from_help" != "$from_page" ]; then
    echo "FAIL: --help and the man page list different options"
    echo "--help:"; echo "$from_help"
    echo "man page:"; echo "$from_page"
    exit 1
fi
echo "PASS:" $from_help
