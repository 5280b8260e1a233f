#!/bin/bash
# collect over an SSH spool (the one the SSH service test leaves: three connections, each with an
# Ab-Artist.app, and its sessions.log): a save in progress (a hidden temporary file) and a symbolic
# link are put in beside them and must be left out; the three applications are copied once each
# into DIR/Artist/, index.csv gets a row for each with its connection's time and client, and a
# second run copies nothing and leaves index.csv as it was (a third, --quiet, says nothing). The
# folder collected into is made, with the folders above it. Then the reviewer's commands over
# the collection (its index.csv, and anything else in it, passed over): list, fields, export,
# summary and show (in tmux, tests/apps/show_check.py) each end with status 0, each application
# once, the connection's time and client filled in from index.csv.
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

col=$out/new/nested/apps
"$apps" collect "$spool" --into "$col" >"$out/stdout" 2>"$out/stderr"
status=$?
rm -f "$first_dir/.Ab-Artist.app.XXXXXX" "$first_dir/linked.app"
[ "$status" = 1 ] || fail "status $status, expected 1 (the link is refused): $(cat "$out/stderr")"
[ "$(cat "$out/stderr")" = "telvo-apps: $first_dir/linked.app: a symbolic link, not followed" ] ||
    fail "stderr is not the one line about the link: $(cat "$out/stderr")"
[ "$(cat "$out/stdout")" = "3 new, 0 already in $col" ] || fail "stdout: $(cat "$out/stdout")"

mapfile -t copies < <(find "$col" -name '*.app' | sort)
[ "${#copies[@]}" = 3 ] || fail "${#copies[@]} copies, expected 3: ${copies[*]}"
[ -z "$(find "$col" -mindepth 1 -maxdepth 1 ! -name Artist ! -name index.csv)" ] ||
    fail "more than Artist/ and index.csv in the directory: $(ls -A "$col")"
for copy in "${copies[@]}"; do
    [[ ${copy#"$col"/Artist/} =~ ^Ab-[0-9]{8}T[0-9]{6}Z-[0-9a-f]{12}\.app$ ]] || fail "the name of $copy"
    [ "$(stat -c %a "$copy")" = 600 ] || fail "$copy is mode $(stat -c %a "$copy"), not 600"
done
for made in "$out/new" "$out/new/nested" "$col" "$col/Artist"; do
    [ "$(stat -c %a "$made")" = 700 ] || fail "$made is mode $(stat -c %a "$made"), not 700"
done
[ "$(sha256sum "${copies[@]}" | cut -d' ' -f1 | sort)" = "$(sha256sum "${saved[@]}" | cut -d' ' -f1 | sort)" ] ||
    fail "the copies are not the three applications of the spool"

# index.csv: a header and a row for each, with the connection's time and client from the log.
index=$col/index.csv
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
    cmp -s "$app" "$col/$copy" || fail "row of $app names the copy $copy, which is not its content"
done

# Run again: nothing new.
cp "$index" "$out/index.before"
"$apps" collect "$spool" --into "$col" >"$out/stdout" 2>"$out/stderr" || fail "second run: status $?"
[ "$(cat "$out/stdout")" = "0 new, 3 already in $col" ] || fail "second run: $(cat "$out/stdout")"
cmp -s "$index" "$out/index.before" || fail "the second run changed index.csv"
[ "$(find "$col" -name '*.app' | wc -l)" = 3 ] || fail "the second run copied something"
"$apps" collect --quiet "$spool" --into "$col" >"$out/stdout" 2>"$out/stderr" || fail "quiet run: status $?"
[ ! -s "$out/stdout" ] && [ ! -s "$out/stderr" ] || fail "collect --quiet said: $(cat "$out/stdout" "$out/stderr")"
echo "collect: PASS"

# --- the reviewer's commands over the collection
# list: each copy once, with the connection's time and client of its row in index.csv.
"$apps" list --csv --raw "$col" >"$out/list.csv" 2>"$out/stderr" || fail "list: status $?: $(cat "$out/stderr")"
[ ! -s "$out/stderr" ] || fail "list said: $(cat "$out/stderr")"
[ "$(tail -n +2 "$out/list.csv" | wc -l)" = 3 ] || fail "list: not three rows: $(cat "$out/list.csv")"
listed=()
while IFS=, read -r file role handle real saved_at connected client; do
    client=${client%$'\r'}
    copy=${file#"$col"/}
    row=$(grep -F ",$copy," "$index") || fail "list names $file, which index.csv does not"
    IFS=, read -r _ _ _ _ _ indexed_connected indexed_client _ <<<"$row"
    [ "$role,$client,$connected" = "Artist,127.0.0.1,$indexed_connected" ] && [ -n "$connected" ] ||
        fail "list row of $copy: role $role, connected '$connected', client '$client' (index: $indexed_connected)"
    listed+=("$file")
done < <(tail -n +2 "$out/list.csv")
[ "$(printf '%s\n' "${listed[@]}" | sort -u | wc -l)" = 3 ] || fail "list names a copy twice: ${listed[*]}"
"$apps" list "$col" >"$out/table" 2>"$out/stderr" || fail "list (table): status $?: $(cat "$out/stderr")"
[ "$(grep -c ' 127\.0\.0\.1$' "$out/table")" = 3 ] || fail "the table's CLIENT column: $(cat "$out/table")"

# fields: one role, so one CSV; its connection columns filled.
"$apps" fields --csv "$col" >"$out/fields.csv" 2>"$out/stderr" || fail "fields: status $?: $(cat "$out/stderr")"
[ "$(head -n 1 "$out/fields.csv" | cut -d, -f1-6)" = "file,role,saved,connected,client,Handle" ] ||
    fail "fields --csv header: $(head -n 1 "$out/fields.csv")"
[ "$(tail -n +2 "$out/fields.csv" | cut -d, -f5 | tr -d '\r' | sort -u)" = 127.0.0.1 ] ||
    fail "fields --csv clients: $(cat "$out/fields.csv")"
[ "$(tail -n +2 "$out/fields.csv" | wc -l)" = 3 ] || fail "fields --csv: not three rows"

# export into folders that are not there yet.
"$apps" export --to bin --out "$out/exports/of/today" "$col" >"$out/stdout" 2>"$out/stderr" ||
    fail "export: status $?: $(cat "$out/stderr")"
[ "$(find "$out/exports/of/today" -name '*.bin' -size 4129c | wc -l)" = 3 ] || fail "export: $(cat "$out/stdout")"

# summary: three Artist applications, on days that add up to three.
"$apps" summary --csv "$col" >"$out/summary.csv" 2>"$out/stderr" || fail "summary: status $?: $(cat "$out/stderr")"
grep -qx $'role,Artist,3\r' "$out/summary.csv" && grep -qx $'total,,3\r' "$out/summary.csv" ||
    fail "summary: $(cat "$out/summary.csv")"
[ "$(awk -F, '/^day,/ { n += $3 } END { print n }' "$out/summary.csv")" = 3 ] ||
    fail "summary's days do not add up to 3: $(cat "$out/summary.csv")"
echo "list, fields, export, summary over the collection: PASS"

# show, in tmux, in the order list gives.
if command -v tmux >/dev/null 2>&1; then
    python3 -B "$(dirname "$0")/show_check.py" "$apps" "$col" "${listed[@]}" || fail "show over the collection"
else
    echo "SKIP (show over the collection): tmux is not installed (Debian tmux)"
fi
