#!/usr/bin/env bash
# telvo-appgen-web behind Debian's nginx on loopback, over TLS with a self-signed certificate, the
# site being the shipped nginx-site.example with only its addresses, port and certificate put in
# (and proxy_bind, so that nginx's own connections come from an address of their own):
# the Artist form saved in Chromium over HTTPS arrives with the browser's address as nginx saw it
# in the log; a forged X-Forwarded-For and X-Real-IP sent through nginx, and one sent straight
# to the service from an untrusted peer, are each ignored, in the log and by the rate limit.
# Usage: nginx_test.sh SOURCE_DIR WORK_DIR SERVICE MAKE_APPLICATIONS
set -uo pipefail
source_dir=$1 work=$2 service=$3 make_applications=$4
nginx=$(PATH=$PATH:/usr/sbin command -v nginx) || { echo "SKIP: nginx is missing (Debian nginx-light)"; exit 77; }
for tool in openssl curl python3; do
    command -v $tool >/dev/null || { echo "SKIP: this test needs $tool"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work/spool" "$work/page" "$work/apps" "$work/nginx"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait 2>/dev/null; }
trap cleanup EXIT
failures=0
check() {
    local what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
"$make_applications" "$work/apps"
app=$work/apps/Zq-Artist.app
page=$source_dir/build-web/telvo-appgen.html
if [ -f "$page" ]; then cp "$page" "$work/page/"; else printf '<!DOCTYPE html><title>t</title>\n' >"$work/page/telvo-appgen.html"; fi

# The service, trusting nginx's own address (127.0.0.3, its proxy_bind).
"$service" --listen=127.0.0.1:0 --spool="$work/spool" --page="$work/page" --trust-proxy=127.0.0.3 >"$work/service.out" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/service.out" ] && break; sleep 0.05; done
service_url=$(sed -n '1s/^listening on //p' "$work/service.out")
service_port=${service_url##*:}
service_port=${service_port%/}

# A certificate for 127.0.0.2, and nginx on a free port there.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.2 -addext subjectAltName=IP:127.0.0.2 \
    -keyout "$work/nginx/key.pem" -out "$work/nginx/cert.pem" 2>/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.2", 0)); print(s.getsockname()[1])')
sed -e "s|listen 443 ssl;|listen 127.0.0.2:$port ssl;|" -e '/listen \[::\]:443 ssl;/d' \
    -e "s|proxy_pass http://127.0.0.1:8080;|proxy_pass http://127.0.0.1:$service_port;\n        proxy_bind 127.0.0.3;|" \
    -e "s|/etc/ssl/certs/apply.example.org.pem|$work/nginx/cert.pem|" \
    -e "s|/etc/ssl/private/apply.example.org.key|$work/nginx/key.pem|" \
    "$source_dir/contrib/web/nginx-site.example" >"$work/nginx/site.conf"
grep -q "proxy_bind 127.0.0.3" "$work/nginx/site.conf" || { echo "FAIL: the example site no longer has its proxy_pass line"; exit 1; }
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
    access_log $work/nginx/access.log;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    include $work/nginx/site.conf;
}
CONF
"$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/stderr" &
pids+=($!)
base=https://127.0.0.2:$port/
for _ in $(seq 100); do curl -sk -o /dev/null "$base" && break; sleep 0.05; done
via_nginx() { curl -sk -o /dev/null -w '%{http_code}' --data-binary "@$app" "$@" "${base}applications"; }
last_client() { tail -1 "$work/spool/sessions.log" | sed -n 's/.* client=\([^ ]*\) .*/\1/p'; }

check "the page through nginx over HTTPS" test "$(curl -sk -o /dev/null -w '%{http_code}' "$base")" = 200
check "an application through nginx: 201" test "$(via_nginx --interface 127.0.0.4)" = 201
check "logged with the address nginx saw: $(last_client)" test "$(last_client)" = 127.0.0.4
via_nginx --interface 127.0.0.5 -H 'X-Forwarded-For: 6.6.6.6' -H 'X-Real-IP: 6.6.6.7' >/dev/null
check "a forged X-Forwarded-For and X-Real-IP through nginx are ignored: $(last_client)" test "$(last_client)" = 127.0.0.5
curl -s -o /dev/null --data-binary "@$app" --interface 127.0.0.6 -H 'X-Forwarded-For: 6.6.6.6' -H 'X-Real-IP: 6.6.6.7' \
    "${service_url}applications"
check "sent straight from an untrusted peer, ignored too: $(last_client)" test "$(last_client)" = 127.0.0.6
codes=
for i in $(seq 11); do codes="$codes $(via_nginx --interface 127.0.0.7 -H "X-Forwarded-For: 10.1.1.$i")"; done
check "the rate goes by the real address, whatever is forged:$codes" \
    test "$codes" = "$(printf ' 201%.0s' $(seq 10)) 429"

# Chromium over HTTPS, trusting this certificate alone (by its key's hash).
if [ -f "$page" ] && command -v node >/dev/null && [ -x /usr/bin/chromium ]; then
    spki=$(openssl x509 -in "$work/nginx/cert.pem" -pubkey -noout | openssl pkey -pubin -outform der |
        openssl dgst -sha256 -binary | base64)
    : >"$work/spool/sessions.log"
    find "$work/spool" -mindepth 1 -type d -exec rm -rf {} +
    TELVO_BROWSER_ARGS="--ignore-certificate-errors-spki-list=$spki" \
        bash "$source_dir/tests/web_service/browser_test.sh" "$source_dir" "$work/browser" "$work/spool" \
        "$make_applications" chromium "$base"
    check "Chromium saves over HTTPS through nginx" test $? = 0
else
    echo "SKIP (part): Chromium over HTTPS needs the web page (preset web), node and chromium"
fi
echo "nginx: $failures failed"
[ "$failures" = 0 ]
