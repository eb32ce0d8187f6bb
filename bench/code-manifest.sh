#!/usr/bin/env bash
# The Code component's manifest scan on a build script of SIZE bytes (default 960,000) of
# "JSON.parse('" openers: unclosed, and closed by one manifest literal at the end; and of
# "JSON.parse('{}" openers that all reach the release base and one "')" at the end; best of RUNS.
# Last line:
#   code-manifest scan A ms unclosed, B ms closed at the end, C ms objects to the base, for N bytes
#   goal: A, B and C grow linearly with N (tens of milliseconds at the default size)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build/bench}"
runs="${RUNS:-5}"
size="${SIZE:-960000}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_GUI=OFF -DCORVANE_BUILD_WEB=OFF \
  -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target corvane-code-manifest-bench >/dev/null

read -r unclosed closed objects < <("$build/bench/corvane-code-manifest-bench" "$size" "$runs")
echo "code-manifest scan $unclosed ms unclosed, $closed ms closed at the end, $objects ms objects to the base, for $size bytes"
