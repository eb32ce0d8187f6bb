#!/usr/bin/env bash
# The bridge's answer road, former (script values) beside present (text), in one window and one
# run: small-call round trips per second, p50/p99 latency and 1 MiB answers (bench/bridge_bench.cpp).
# Runs under its own virtual display and session bus when there is none.
# Environment: BUILD_DIR (default build/release), SMALL (2000), BIG (20), ROUNDS (4), ROAD (one only).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build/release}"
if [ ! -x "$build/bench/corvane-bench-bridge" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_GUI=ON >/dev/null
  cmake --build "$build" -j4 --target corvane-bench-bridge >/dev/null
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_CACHE_HOME="$tmp/home/.cache" XDG_DATA_HOME="$tmp/home/.local/share" \
  XDG_CONFIG_HOME="$tmp/home/.config" TMPDIR="$tmp"
args=("${SMALL:-2000}" "${BIG:-20}" "${ROUNDS:-4}" ${ROAD:+"$ROAD"})
if [ -n "${DISPLAY:-}" ]; then
  exec "$build/bench/corvane-bench-bridge" "${args[@]}"
fi
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$build/bench/corvane-bench-bridge" "${args[@]}"
