#!/bin/bash
# collect over an SSH spool (the one the SSH service test leaves: three connections, each with an
# Ab-Artist.app, and its sessions.log): a save in progress (a hidden temporary file) and a symbolic
# link are put in beside them and must be left out; the three applications are copied once each
# into DIR/Artist/, index.csv gets a row for each with its connection's time and client, and a
# second run copies nothing and leaves index.csv as it was.
#   collect_check.sh TELVO-APPS SPOOL
set -u
apps=$1 spool=$2
fail() {
    echo "FAIL (collect): $*" >&2
    exit 1
}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

mapfile -t saved < <(find "$spool" -name '*.app' | sort)
[ "${#saved[@]}" = 3 ] || fail "the spool holds ${#saved[@]} applications, not 3"
first_dir=${saved[0]%/*}
# A save in progress (other content, so it would be a fourth copy) and a link to the second one.
{ head -c 1999 "${saved[0]}"; printf 'Z'; } >"$first_dir/.Ab-Artist.app.XXXXXX"
ln -s "${saved[1]}" "$first_dir/linked.app"

"$apps" collect "$spool" --into "$out/apps" >"$out/stdout" 2>"$out/stderr"
status=$?
rm -f "$first_dir/.Ab-Artist.app.XXXXXX" "$first_dir/linked.app"
[ "$status" = 1 ] || fail "status $status, expected 1 (the link is refused): $(cat "$out/stderr")"
[ "$(cat "$out/stderr")" = "telvo-apps: $first_dir/linked.app: a symbolic link, not followed" ] ||
    fail "stderr is not the one line about the link: $(cat "$out/stderr")"
[ "$(cat "$out/stdout")" = "3 new, 0 already in $out/apps" ] || fail "stdout: $(cat "$out/stdout")"

mapfile -t copies < <(find "$out/apps" -name '*.app' | sort)
[ "${#copies[@]}" = 3 ] || fail "${#copies[@]} copies, expected 3: ${copies[*]}"
[ -z "$(find "$out/apps" -mindepth 1 -maxdepth 1 ! -name Artist ! -name index.csv)" ] ||
    fail "more than Artist/ and index.csv in the directory: $(ls -A "$out/apps")"
for copy in "${copies[@]}"; do
    [[ ${copy#"$out"/apps/Artist/} =~ ^Ab-[0-9]{8}T[0-9]{6}Z-[0-9a-f]{12}\.app$ ]] || fail "the name of $copy"
    [ "$(stat -c %a "$copy")" = 600 ] || fail "$copy is mode $(stat -c %a "$copy"), not 600"
done
for made in "$out/apps" "$out/apps/Artist"; do
    [ "$(stat -c %a "$made")" = 700 ] || fail "$made is mode $(stat -c %a "$made"), not 700"
done
[ "$(sha256sum "${copies[@]}" | cut -d' ' -f1 | sort)" = "$(sha256sum "${saved[@]}" | cut -d' ' -f1 | sort)" ] ||
    fail "the copies are not the three applications of the spool"

# index.csv: a header and a row for each, with the connection's time and client from the log.
index=$out/apps/index.csv
[ "$(stat -c %a "$index")" = 600 ] || fail "index.csv is mode $(stat -c %a "$index"), not 600"
[ "$(wc -l <"$index")" = 4 ] || fail "index.csv holds $(wc -l <"$index") lines, not 4"
head -n 1 "$index" | grep -q '^file,role,handle,real name,saved,connected,client,copy,Artist: Handle,' ||
    fail "index.csv header: $(head -n 1 "$index")"
for app in "${saved[@]}"; do
    dir=${app%/*}
    logged=$(grep " dir=${dir##*/} " "$spool/sessions.log" | cut -d' ' -f1)
    row=$(grep -F "$app," "$index") || fail "no row for $app in index.csv"
    IFS=, read -r file role handle real saved_at connected client copy rest <<<"$row"
    [ "$role,$handle,$client,$connected" = "Artist,Ab,127.0.0.1,$logged" ] ||
        fail "row of $app: role $role, handle $handle, client $client, connected $connected (log: $logged)"
    case $real in "Session "[123]) ;; *) fail "row of $app: real name '$real'" ;; esac
    cmp -s "$app" "$out/apps/$copy" || fail "row of $app names the copy $copy, which is not its content"
done

# Run again: nothing new.
cp "$index" "$out/index.before"
"$apps" collect "$spool" --into "$out/apps" >"$out/stdout" 2>"$out/stderr" || fail "second run: status $?"
[ "$(cat "$out/stdout")" = "0 new, 3 already in $out/apps" ] || fail "second run: $(cat "$out/stdout")"
cmp -s "$index" "$out/index.before" || fail "the second run changed index.csv"
[ "$(find "$out/apps" -name '*.app' | wc -l)" = 3 ] || fail "the second run copied something"
echo "collect: PASS"
