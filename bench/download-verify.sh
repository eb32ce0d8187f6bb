#!/usr/bin/env bash
# Verified download of a 200 MiB file from a local server: Corvane's download_verified against
# `curl -s URL | sha256sum`, side by side on this machine. Last line:
#   download-verify ratio R (corvane X MB/s, curl+sha256sum Y MB/s, peak RSS Z MB)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build/bench}"
size_mib="${SIZE_MIB:-200}"
runs="${RUNS:-3}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_GUI=OFF -DCORVANE_BUILD_WEB=OFF \
  -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target corvane-download-bench corvane-bench-server >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench-XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/payload.bin"
digest="$(sha256sum "$work/payload.bin" | cut -d' ' -f1)"
"$build/bench/corvane-bench-server" "$work/payload.bin" "$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$work/port")/file"
bytes=$((size_mib * 1024 * 1024))

# Keep the benchmark's own files out of the real home folder.
export HOME="$work/home" LOCALAPPDATA="$work/home/local" APPDATA="$work/home/roaming" USERPROFILE="$work/home"
mkdir -p "$HOME"
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY

best_curl=""
for _ in $(seq "$runs"); do
  start=$(date +%s.%N)
  got="$(curl -s "$url" | sha256sum | cut -d' ' -f1)"
  end=$(date +%s.%N)
  [ "$got" = "$digest" ] || { echo "curl digest mismatch" >&2; exit 1; }
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
  if [ -z "$best_curl" ] || awk -v t="$t" -v b="$best_curl" 'BEGIN { exit !(t < b) }'; then best_curl=$t; fi
done

best_corvane=""
peak_kb=0
for _ in $(seq "$runs"); do
  rm -f "$work/target.bin"
  out="$("$build/bench/corvane-download-bench" "$url" "$work/target.bin" "$digest")"
  t=$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')
  kb=$(echo "$out" | sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p')
  [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
  if [ -z "$best_corvane" ] || awk -v t="$t" -v b="$best_corvane" 'BEGIN { exit !(t < b) }'; then best_corvane=$t; fi
done

awk -v n="$bytes" -v a="$best_corvane" -v b="$best_curl" -v kb="$peak_kb" 'BEGIN {
  x = n / 1048576 / a; y = n / 1048576 / b
  printf "download-verify ratio %.2f (corvane %.0f MB/s, curl+sha256sum %.0f MB/s, peak RSS %.1f MB)\n", x / y, x, y, kb / 1024
}'
