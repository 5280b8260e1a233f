#!/bin/bash
# Handles that would once have made hidden files, saved in a real terminal in one run: nothing
# typed (the field's "..") on the Artist form, ".x" on Lit, "日本" (no code page 437 letter, so
# nothing goes in) on Coder and "Ab" on Musician. Every name is visible: a listing, *.app and the
# admin guide's rsync (which leaves hidden files out) all find the four.
source "$(dirname "$0")/common.sh"

handles=("" ".x" "日本" "Ab")
roles=(Artist Lit Coder Musician)
names=("_.-Artist.app" "_x-Lit.app" "_.-Coder.app" "Ab-Musician.app")

start_pane 80 25
type_line "cd $work"
launch_to_carousel
for i in 0 1 2 3; do
    if [ "$i" -gt 0 ]; then
        t send-keys -t test Right
        wait_for_text "${roles[$i]} Application" 5 20
    fi
    t send-keys -t test Enter
    wait_for_text "Handle    :" 5 14
    [ -n "${handles[$i]}" ] && t send-keys -t test -l "${handles[$i]}"
    # Enter through the form's fields, however many, until the save prompt.
    for _ in $(seq 80); do
        row_shows_within "Save this application? (Y/N/ESC)" 1 13 && break
        t send-keys -t test Enter
    done
    wait_for_text "Save this application? (Y/N/ESC)" 5 13
    t send-keys -t test y
    wait_for_file "$work/${names[$i]}" 5
    wait_for_text "${roles[$i]} Application" 5 20
done
for _ in 1 2 3 4; do t send-keys -t test Right; done
wait_for_text "Exit Application" 5 20
t send-keys -t test Enter x
expect_terminal_given_back 0

want=$(printf '%s\n' "${names[@]}" | LC_ALL=C sort)
apps=$(cd "$work" && ls -A | grep '\.app$' | LC_ALL=C sort)
[ "$apps" = "$want" ] || fail "the directory holds '$apps', expected '$want'"
globbed=$(cd "$work" && printf '%s\n' *.app | LC_ALL=C sort)
[ "$globbed" = "$want" ] || fail "*.app finds '$globbed', expected '$want'"
for name in "${names[@]}"; do
    [ "$(stat -c %s "$work/$name")" = 2000 ] || fail "$name is not 2,000 bytes"
done
[ "$(dd if="$work/_x-Lit.app" bs=1 skip=1052 count=2 2>/dev/null)" = ".x" ] || fail "_x-Lit.app's Handle field is not .x"
if command -v rsync >/dev/null 2>&1; then
    mkdir "$work/collected"
    rsync -a --exclude '.*' --exclude collected "$work/" "$work/collected/" || fail "rsync failed"
    collected=$(cd "$work/collected" && ls | grep '\.app$' | LC_ALL=C sort)
    [ "$collected" = "$want" ] || fail "rsync --exclude '.*' collected '$collected', expected '$want'"
else
    echo "rsync is not installed (Debian rsync): the collection by rsync is not checked"
fi
echo "PASS"
