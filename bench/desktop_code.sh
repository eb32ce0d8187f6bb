#!/usr/bin/env bash
# The Code component's decode step against Debian's zstd on one package: a 256 MiB payload
# starting with "MZ" (library code, about as compressible as a program), compressed by
# `zstd -q` (content checksum on). Best of RUNS runs each: Corvane's decode (output flushed)
# and `zstd -d -q -f -o OUT PKG` followed by `sync OUT`.
# Last line:
#   desktop-code ratio R (corvane A MB/s, zstd -d B MB/s, peak RSS M MB)   R = A / B
#   goals: R >= 0.9, M <= 64 (M: Corvane's peak resident set)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build/bench}"
runs="${RUNS:-5}"
size=$((256 * 1024 * 1024))

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_GUI=OFF -DCORVANE_BUILD_WEB=OFF \
  -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target corvane-desktop-code-bench >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

seed="$work/seed"
(find /usr/lib /usr/bin -type f -size +64k -print0 2>/dev/null | xargs -0 cat 2>/dev/null || true) |
  head -c $((64 * 1024 * 1024)) >"$seed" || true
{ printf 'MZ'; cat "$seed" "$seed" "$seed" "$seed" "$seed"; } | head -c "$size" >"$work/claude.exe" || true
rm "$seed"
zstd -q -f --check -o "$work/claude.exe.zst" "$work/claude.exe"
rm "$work/claude.exe"

read -r corvane rss < <("$build/bench/corvane-desktop-code-bench" "$work/claude.exe.zst" "$work/out-corvane" "$runs")
rm -f "$work/out-corvane"
best=""
for _ in $(seq "$runs"); do
  rm -f "$work/out-zstd"
  start=$(date +%s.%N)
  zstd -d -q -f -o "$work/out-zstd" "$work/claude.exe.zst"
  sync "$work/out-zstd"
  end=$(date +%s.%N)
  speed="$(awk -v a="$start" -v b="$end" -v n="$size" 'BEGIN { printf "%.1f", n / 1e6 / (b - a) }')"
  best="$(awk -v a="$best" -v b="$speed" 'BEGIN { print (a == "" || b > a) ? b : a }')"
done
awk -v a="$corvane" -v b="$best" -v m="$rss" \
  'BEGIN { printf "desktop-code ratio %.2f (corvane %.1f MB/s, zstd -d %.1f MB/s, peak RSS %.1f MB)\n", a / b, a, b, m }'
