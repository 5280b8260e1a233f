#!/bin/sh
# The desktop entry is valid for desktop-file-validate and starts the window.
#   desktop_entry_test.sh ENTRY
entry=$1
if ! command -v desktop-file-validate >/dev/null 2>&1; then
    echo "SKIP: desktop-file-validate is not installed (Debian desktop-file-utils)"
    exit 77
fi
out=$(desktop-file-validate "$entry" 2>&1) || { echo "FAIL: $out"; exit 1; }
[ -z "$out" ] || { echo "FAIL: desktop-file-validate says: $out"; exit 1; }
grep -qx 'Exec=telvo-appgen --window' "$entry" || { echo "FAIL: the entry does not start the window"; exit 1; }
grep -qx 'Icon=telvo-appgen' "$entry" || { echo "FAIL: the entry names no icon telvo-appgen"; exit 1; }
echo PASS
