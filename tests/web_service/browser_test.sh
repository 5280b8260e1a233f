#!/usr/bin/env bash
# The page served by telvo-appgen-web in a real browser (browser_test.mjs): builds the page
# (preset web) and installs the pinned browser driver as the page's own tests do.
# Usage: browser_test.sh SOURCE_DIR WORK_DIR SERVICE MAKE_APPLICATIONS BROWSER
set -euo pipefail
source_dir=$1 work_dir=$2 service=$3 make_applications=$4 browser=$5
for tool in emcc:emscripten node:nodejs npm:npm; do
    if ! command -v "${tool%%:*}" >/dev/null; then
        echo "SKIP: this test needs ${tool%%:*} (Debian ${tool#*:})"
        exit 77
    fi
done
mkdir -p "$work_dir"
. "$source_dir/tests/support/own_home.sh"
own_home "$work_dir"
export npm_config_cache=$XDG_CACHE_HOME/npm
log=$work_dir/web-build.log
if ! (cd "$source_dir" && { [ -f build-web/build.ninja ] || cmake --preset web; } && cmake --build --preset web) >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: the web page did not build"
    exit 1
fi
rm -rf "$work_dir/page" "$work_dir/apps"
mkdir -p "$work_dir/page" "$work_dir/apps"
cp "$source_dir/build-web/telvo-appgen.html" "$work_dir/page/"
"$make_applications" "$work_dir/apps"
cd "$work_dir"
cp "$source_dir/tests/web/package.json" "$source_dir/tests/web/package-lock.json" .
if ! cmp -s package-lock.json node_modules/.package-lock-copy 2>/dev/null; then
    npm ci --ignore-scripts --no-audit --no-fund >/dev/null
    cp package-lock.json node_modules/.package-lock-copy
fi
TELVO_WEB_BROWSER=$browser NODE_PATH="$work_dir/node_modules" exec node "$source_dir/tests/web_service/browser_test.mjs" \
    "$service" "$work_dir/page" "$work_dir/apps/Zq-Artist.app" "$work_dir" "${@:6}"
