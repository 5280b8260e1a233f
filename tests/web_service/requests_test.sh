#!/usr/bin/env bash
# telvo-appgen-web over loopback with curl: an application saved by the program is kept in the
# spool as the SSH service keeps them and telvo-apps lists it with its client; every bad request
# of the table gets its status and leaves nothing written, with the service still answering; and
# the bounds: the per-source rate (the 11th in a minute gets 429 and Retry-After), the cap on
# connections in all (the next waits in the backlog until one goes) and per source (turned away),
# the free-space floor (507), a hundred slow clients (the next request is answered
# within a second, and they are closed at the request timeout), the forwarded address believed
# only from the trusted proxy.
# Usage: requests_test.sh SERVICE MAKE_APPLICATIONS TELVO_APPS
set -uo pipefail
service=$1 make_applications=$2 telvo_apps=$3
for tool in curl python3; do
    command -v $tool >/dev/null || { echo "SKIP: this test needs $tool"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check WHAT CONDITION...
    local what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

mkdir -p "$work/apps" "$work/page/sub" "$work/spool" "$work/spool-full"
"$make_applications" "$work/apps" || { echo "FAIL: no applications from the program"; exit 1; }
app=$work/apps/Zq-Artist.app
printf '<!DOCTYPE html><title>t</title><script>1</script>\n' >"$work/page/telvo-appgen.html"
printf 'x' >"$work/page/sub/inner.html"
ln -s /etc/passwd "$work/page/link.html"
printf 'secret' >"$work/page/.hidden.html"
head -c 1999 "$app" >"$work/short"
{ cat "$app"; printf ' '; } >"$work/long"
head -c 2000 /dev/urandom >"$work/random"
head -c 3000 /dev/zero >"$work/huge"
# The Lit form with one cell of a label changed (row 14, column 2 lies in its first label).
python3 - "$work/apps/Ab-Lit.app" "$work/relabelled" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[13 * 80 + 1] ^= 0x20
open(sys.argv[2], "wb").write(bytes(data))
PY

start() {  # start NAME OPTION...: the service, its URL in $url
    local name=$1
    shift
    "$service" --listen=127.0.0.1:0 --page="$work/page" "$@" >"$work/$name.out" 2>"$work/$name.err" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/$name.out" ] && break; sleep 0.05; done
    url=$(sed -n '1s/^listening on //p' "$work/$name.out")
    port=${url##*:}
    port=${port%/}
}
start main --spool="$work/spool" --trust-proxy=127.0.0.9 --request-timeout=3 --idle-timeout=3
check "the first line gives the address: $(head -1 "$work/main.out")" \
    grep -qE '^listening on http://127\.0\.0\.1:[0-9]+/$' "$work/main.out"
status() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
post() { status --data-binary "@$1" "${@:2}" "${url}applications"; }
spool_entries() { find "$work/spool" -mindepth 1 | wc -l; }

echo "--- the table of bad requests"
while read -r want what args; do
    # shellcheck disable=SC2086  # the arguments are split as written in the table
    got=$(eval status $args)
    check "$what: $got (want $want), nothing written, still answering" \
        test "$got" = "$want" -a "$(spool_entries)" = 0 -a "$(status "$url")" = 200
done <<TABLE
400 1,999-bytes --data-binary @$work/short ${url}applications
413 2,001-bytes --data-binary @$work/long ${url}applications
422 2,000-random-bytes --data-binary @$work/random ${url}applications
422 Lit-with-a-label-changed --data-binary @$work/relabelled ${url}applications
413 chunked-past-the-cap -H Transfer-Encoding:chunked --data-binary @$work/huge ${url}applications
400 empty --data-binary '' ${url}applications
405 GET-/applications ${url}applications
405 DELETE-/ -X DELETE ${url}
404 /../-outside --path-as-is ${url}../etc/passwd
404 /%2e%2e/-encoded --path-as-is ${url}%2e%2e/etc/passwd
404 /%2e%2e%2f-encoded --path-as-is ${url}%2e%2e%2fetc%2fpasswd
404 a-directory ${url}sub
404 a-directory/ ${url}sub/
404 below-a-directory ${url}sub/inner.html
404 a-symbolic-link ${url}link.html
404 a-hidden-file ${url}.hidden.html
TABLE
headers=$(curl -s -D - -o /dev/null "$url")
check "the page has its Content-Type, nosniff, a policy and revalidation" \
    bash -c 'grep -qi "^content-type: text/html" <<<"$1" && grep -qi "^x-content-type-options: nosniff" <<<"$1" &&
             grep -qi "^content-security-policy: default-src .none.; script-src .self. .wasm-unsafe-eval. .sha256-" <<<"$1" &&
             grep -qi "^cache-control: no-cache" <<<"$1" && grep -qi "^etag: " <<<"$1"' - "$headers"
check "405 names what is allowed: POST at /applications, GET and HEAD elsewhere" \
    bash -c 'curl -s -D - -o /dev/null "$1applications" | grep -qi "^allow: POST" &&
             curl -s -D - -o /dev/null -X PUT "$1" | grep -qi "^allow: GET, HEAD"' - "$url"
etag=$(sed -n 's/^[Ee][Tt][Aa][Gg]: \(.*\)\r$/\1/p' <<<"$headers")
check "unchanged, the page is a 304" test "$(status -H "If-None-Match: $etag" "$url")" = 304
check "config.json tells the page where it is" \
    bash -c 'curl -s "$1" | grep -q "\"service\":\"telvo-appgen-web\""' - "${url}config.json"

# One byte a second: the request is not whole at the timeout (3 s here); nothing is written.
#   slow headers -> closed (no handler runs before the headers end: only closing is possible)
#   slow body    -> 408 with Connection: close, then closed
slow=$(python3 "$here/slow_clients.py" "$port" hold 127.0.0.1 1 5)
check "a client sending its headers one byte a second is closed at the request timeout: $slow" \
    test "$(tail -1 <<<"$slow")" = "closed 1" -a "$(spool_entries)" = 0 -a "$(status "$url")" = 200
slow=$(python3 "$here/slow_clients.py" "$port" body 127.0.0.1 5 | tr '\n' ' ')
check "a client sending its body one byte a second gets 408, then is closed: $slow" \
    test "$slow" = "answer 408 close closed 1 " -a "$(spool_entries)" = 0 -a "$(status "$url")" = 200

echo "--- an application"
response=$(curl -s -w ' %{http_code}' --data-binary "@$app" "${url}applications")
check "201 with the file's name: $response" test "$response" = "Zq-Artist.app
 201"
kept=$(find "$work/spool" -name '*.app')
dir=$(dirname "$kept")
check "kept as SPOOL/<UTC time>-<random>/Zq-Artist.app, byte for byte: ${kept#"$work"/}" \
    bash -c '[[ $(basename "$1") =~ ^[0-9]{8}T[0-9]{6}Z-.{8}$ ]] && cmp -s "$2" "$3" && [ "$(stat -c %a "$1")" = 700 ]' \
    - "$dir" "$kept" "$app"
check "no temporary file is left" test "$(find "$work/spool" -mindepth 2 | wc -l)" = 1
check "its line in sessions.log: $(cat "$work/spool/sessions.log")" \
    grep -qE "^[0-9-]{10}T[0-9:]{8}Z client=127\.0\.0\.1 dir=$(basename "$dir") saved=1 status=0$" "$work/spool/sessions.log"
listed=$("$telvo_apps" list --csv "$work/spool")
check "telvo-apps lists it with its client" bash -c 'grep -q "Zq-Artist.app,Artist,Zq,.*,127.0.0.1" <<<"$1"' - "$listed"

echo "--- the forwarded address"
: >"$work/spool/sessions.log"
post "$app" --interface 127.0.0.4 -H 'X-Forwarded-For: 6.6.6.6' -H 'X-Real-IP: 6.6.6.7' >/dev/null
check "from an untrusted peer the forwarded headers are ignored" grep -q ' client=127.0.0.4 ' "$work/spool/sessions.log"
: >"$work/spool/sessions.log"
post "$app" --interface 127.0.0.9 -H 'X-Forwarded-For: 6.6.6.6, 198.51.100.2' >/dev/null
check "from the trusted proxy its own (last) entry" grep -q ' client=198.51.100.2 ' "$work/spool/sessions.log"

echo "--- the rate: 20 from one address in a minute"
codes=
for i in $(seq 20); do
    codes="$codes $(post "$app" --interface 127.0.0.2 -H "X-Forwarded-For: 10.0.0.$i")"
done
check "ten taken, then 429:$codes" test "$codes" = "$(printf ' 201%.0s' $(seq 10))$(printf ' 429%.0s' $(seq 10))"
retry=$(curl -s -D - -o /dev/null --data-binary "@$app" --interface 127.0.0.2 "${url}applications" |
    sed -n 's/^[Rr]etry-[Aa]fter: \([0-9]*\)\r$/\1/p')
check "with Retry-After: $retry s" test -n "$retry" -a "${retry:-0}" -ge 1 -a "${retry:-99}" -le 60
check "another address is not held back" test "$(post "$app" --interface 127.0.0.3)" = 201

echo "--- connections"
capped=$(python3 "$here/slow_clients.py" "$port" cap 127.0.0.6 20)
check "from one address 16 at once, the rest turned away: $capped" test "$capped" = "refused 4"
python3 "$here/slow_clients.py" "$port" hold 127.0.1.1 100 6 >"$work/hundred" &
pids+=($!)
for _ in $(seq 100); do grep -q '^open' "$work/hundred" && break; sleep 0.05; done
sleep 1
timing=$(curl -s -o /dev/null --max-time 5 -w '%{http_code} %{time_total}' --interface 127.0.0.5 "$url")
check "with a hundred slow clients connected, a request is answered within 1 s: $timing" \
    awk -v t="$timing" 'BEGIN { split(t, f, " "); exit !(f[1] == 200 && f[2] < 1) }'
wait "${pids[-1]}"
check "and they are closed at the request timeout: $(tail -1 "$work/hundred")" \
    test "$(tail -1 "$work/hundred")" = "closed 100"

echo "--- the cap on connections in all"
start few --spool="$work/spool-full" --max-connections=8 --threads=1
full=$(python3 "$here/slow_clients.py" "$port" full 127.0.0.8 8 | tr '\n' ' ')
check "8 at once: the 9th waits until one goes: $full" test "$full" = "held then answered "

echo "--- the free-space floor"
start full --spool="$work/spool-full" --min-free=$((1 << 40))
check "507 below it, nothing written" \
    test "$(post "$app")" = 507 -a "$(find "$work/spool-full" -mindepth 1 | wc -l)" = 0

echo "--- the command line"
check "--help on standard output, status 0" bash -c '"$1" --help 2>/dev/null | grep -q -- "--trust-proxy=ADDR"' - "$service"
"$service" --bogus >/dev/null 2>&1
check "an unknown option is status 2" test $? = 2
"$service" --spool="$work/none" >/dev/null 2>&1
check "a spool that is not a directory is status 1" test $? = 1

echo "--- the end"
kill -TERM "${pids[0]}"
wait "${pids[0]}"
check "SIGTERM ends the service with status 0 ($?), nothing on standard error" \
    test $? = 0 -a ! -s "$work/main.err"
[ -s "$work/main.err" ] && cat "$work/main.err"

echo "requests: $failures failed"
[ "$failures" = 0 ]
