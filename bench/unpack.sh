#!/usr/bin/env bash
# Unpacking a generated deflate ZIP (3,000 files, 100 MiB unpacked) with Corvane's reader and
# name rules in one process, side by side with `bsdtar -xf`; medians of RUNS runs each.
# Last line:
#   unpack ratio R (corvane X s, bsdtar Y s)      R = Y / X (goal: R >= 0.8)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build/bench}"
runs="${RUNS:-5}"
files="${FILES:-3000}"
size_mib="${SIZE_MIB:-100}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_GUI=OFF -DCORVANE_BUILD_WEB=OFF \
  -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target corvane-unpack-bench >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Text-like content (Base64 of random bytes) in FILES files under one top folder.
mkdir -p "$work/src/pkg"
head -c "$((size_mib * 1024 * 1024 * 3 / 4))" /dev/urandom | base64 -w 76 >"$work/all.txt"
(cd "$work/src/pkg" && split -n "l/$files" -a 4 -d "$work/all.txt" part-)
rm "$work/all.txt"
(cd "$work/src" && zip -q -r -6 "$work/pkg.zip" pkg)
rm -rf "$work/src"

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

corvane="$("$build/bench/corvane-unpack-bench" "$work/pkg.zip" "$work/out-corvane" "$runs" | median)"
bsdtar_times=""
for _ in $(seq "$runs"); do
  rm -rf "$work/out-bsdtar"
  mkdir -p "$work/out-bsdtar"
  start=$(date +%s.%N)
  bsdtar -xf "$work/pkg.zip" -C "$work/out-bsdtar"
  end=$(date +%s.%N)
  bsdtar_times+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')"$'\n'
done
bsdtar="$(printf '%s' "$bsdtar_times" | median)"
count="$(find "$work/out-corvane" -type f | wc -l)"
echo "files unpacked: $count (corvane), $(find "$work/out-bsdtar" -type f | wc -l) (bsdtar)"
awk -v c="$corvane" -v b="$bsdtar" 'BEGIN { printf "unpack ratio %.2f (corvane %.3f s, bsdtar %.3f s)\n", b / c, c, b }'
