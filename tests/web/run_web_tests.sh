#!/usr/bin/env bash
# The browser tests of the web page: builds the page (preset web), installs the pinned browser
# driver into the build tree and runs tests/web/web_test.mjs in Debian's headless Chromium and
# Firefox ESR. Skips (77) when emscripten is missing or neither browser is installed; a missing
# one of the two is skipped with a message naming its package.
# Usage: run_web_tests.sh SOURCE_DIR WORK_DIR REFERENCE_TOOL PROGRAM [BROWSER]  (chromium or firefox; both)
set -euo pipefail
source_dir=$1 work_dir=$2 reference=$3 program=$4 browser=${5:-}
for tool in emcc:emscripten node:nodejs npm:npm; do
    if ! command -v "${tool%%:*}" >/dev/null; then
        echo "SKIP: the web tests need ${tool%%:*} (Debian ${tool#*:})"
        exit 77
    fi
done
# What a run shares with the run of the other browser beside it, and with the other build trees'
# runs (tools/test-all runs stages side by side): the page, built in the source tree's build-web,
# and the browser driver in this build tree's node_modules. Each is made under a lock (flock, on a
# file beside it), so that two runs never build or install into the same folder at once. The
# rest is each run's own: a folder per browser holds its home (npm's log, Chromium's NSS database
# and caches), its references and its downloads.
run_dir=$work_dir/${browser:-both}
mkdir -p "$run_dir"
. "$source_dir/tests/support/own_home.sh"
own_home "$run_dir"
export npm_config_cache=$work_dir/npm-cache
cd "$source_dir"
log=$run_dir/web-build.log
echo "web: building the page (preset web, emscripten; the first time takes a minute or more)"
mkdir -p build-web
if ! flock build-web/.build.lock sh -c '{ [ -f build-web/build.ninja ] || cmake --preset web; } && cmake --build --preset web' \
    >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: the web page did not build"
    exit 1
fi
# The page's libraries are the native build's: each library the web build declares, with its
# sources, headers and edges, line for line as the native build of the same tree (its build
# tools, beside the page) declares it.
web_graph=build-web/library-graph.cmake native_graph=build-web/host-tools/library-graph.cmake
differ=
for library in $(sed -n 's/^list(APPEND telvo_libraries \(.*\))$/\1/p' "$web_graph"); do
    pattern="^set\\(telvo_${library}_(depends|headers|host_only|host|files) "
    cmp -s <(grep -E "$pattern" "$web_graph") <(grep -E "$pattern" "$native_graph") || differ="$differ $library"
done
if [ -n "$differ" ] || ! grep -q '^list(APPEND telvo_libraries telvo_driver)$' "$web_graph"; then
    echo "FAIL: the web build's libraries differ from the native build's:${differ:- no telvo_driver}"
    exit 1
fi
echo "web: the page's libraries are declared as in the native build"
cd "$work_dir"
exec 9>"$work_dir/.npm.lock"
flock 9
cp "$source_dir/tests/web/package.json" "$source_dir/tests/web/package-lock.json" .
if ! cmp -s package-lock.json node_modules/.package-lock-copy 2>/dev/null; then
    echo "web: installing the pinned browser driver (npm ci, from the npm registry)"
    npm ci --ignore-scripts --no-audit --no-fund >/dev/null
    cp package-lock.json node_modules/.package-lock-copy
fi
exec 9>&-
TELVO_WEB_BROWSER=$browser NODE_PATH="$work_dir/node_modules" exec node "$source_dir/tests/web/web_test.mjs" \
    "$source_dir/build-web/telvo-appgen.html" "$reference" "$run_dir" "$program"
