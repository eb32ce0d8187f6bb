#!/usr/bin/env bash
# The embedded front end: time to embed web/dist (Brotli quality 11), time to compile the
# generated source, and the cost of serving one request from the table. Last line:
#   embed X ms, compile Y ms, serve median Z us per request
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build/bench}"
dist="${DIST:-$here/web/dist}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_GUI=OFF -DCORVANE_BUILD_WEB=OFF \
  -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target corvane-embed-assets corvane-asset-serve-bench >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

ms() { echo "$1 $2" | awk '{printf "%d", ($2 - $1) * 1000}'; }

start=$(date +%s.%N)
"$build/src/corvane-embed-assets" --check-shape --out "$work/table.cpp" "$dist"
end=$(date +%s.%N)
embed_ms=$(ms "$start" "$end")

start=$(date +%s.%N)
c++ -std=c++20 -O2 -c -I"$here/src" "$work/table.cpp" -o "$work/table.o"
end=$(date +%s.%N)
compile_ms=$(ms "$start" "$end")

echo "generated source $(stat -c %s "$work/table.cpp") bytes"
serve="$("$build/bench/corvane-asset-serve-bench" "${ROUNDS:-200}")"
echo "$serve" | head -n 1
serve_us="$(echo "$serve" | sed -n 's/^serve median \([0-9.]*\) us.*/\1/p')"
echo "embed ${embed_ms} ms, compile ${compile_ms} ms, serve median ${serve_us} us per request"
