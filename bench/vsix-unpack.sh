#!/usr/bin/env bash
# The VS Code extension fallback against `unzip`: a VSIX made at run time (FILES text files of
# 1-64 KiB and one BIG_MIB MiB incompressible file under extension/), installed by Corvane's
# fallback (unpack, swap over the copy already there, .obsolete, verify) and unpacked by
# `unzip -q F 'extension/*' -d D` over its own last output (deleted first), alternating,
# medians of RUNS runs each.
# Last line:
#   vsix-unpack ratio R (corvane X s, unzip Y s, E entries, M MiB)      R = Y / X (goal: R >= 1.2)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build/bench}"
runs="${RUNS:-5}"
files="${FILES:-2000}"
big_mib="${BIG_MIB:-40}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_GUI=OFF -DCORVANE_BUILD_WEB=OFF \
  -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-3}" --target corvane-vsix-bench >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-vsix-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The package: text files of 1-64 KiB (Base64 of random bytes), one incompressible file, the manifest.
mkdir -p "$work/src/extension/dist" "$work/src/extension/media"
head -c "$((files * 40 * 1024 * 3 / 4))" /dev/urandom | base64 -w 76 >"$work/all.txt"
awk -v n="$files" -v out="$work/src/extension/dist" '
  BEGIN { srand(20261216); want = 1024 + int(rand() * 63 * 1024) }
  i < n {
    text = text $0 "\n"
    if (length(text) >= want) {
      f = sprintf("%s/part-%04d.js", out, i++); printf "%s", text > f; close(f)
      text = ""; want = 1024 + int(rand() * 63 * 1024)
    }
  }' "$work/all.txt"
rm "$work/all.txt"
head -c "$((big_mib * 1024 * 1024))" /dev/urandom >"$work/src/extension/media/model.bin"
printf '{"publisher":"anthropic","name":"claude-code","version":"2.1.260"}' >"$work/src/extension/package.json"
printf '<PackageManifest/>' >"$work/src/extension.vsixmanifest"
(cd "$work/src" && zip -q -r -6 "$work/package.vsix" extension.vsixmanifest extension)
rm -rf "$work/src"
entries="$(unzip -Z1 "$work/package.vsix" 'extension/*' | wc -l)"
mib="$(du -sm --apparent-size "$work/package.vsix" | cut -f1)"

profile="$work/profile"
mkdir -p "$profile/.vscode/extensions"
printf '{"anthropic.claude-code-2.1.260":true,"other-1.0":true}' >"$profile/.vscode/extensions/.obsolete"
# The copy already there: the first (untimed) run puts it in place.
USERPROFILE="$profile" "$build/bench/corvane-vsix-bench" "$work/package.vsix" anthropic.claude-code 2.1.260 1 >/dev/null

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
corvane_times=""
unzip_times=""
for _ in $(seq "$runs"); do
  sync
  corvane_times+="$(USERPROFILE="$profile" "$build/bench/corvane-vsix-bench" "$work/package.vsix" anthropic.claude-code 2.1.260 1)"$'\n'
  # Both sides replace a copy already on disk: Corvane swaps its new copy over the old one and
  # deletes the old one, unzip's side deletes its last output first. On a loaded virtual disk
  # deleting 2,000 flushed files alone takes seconds, so leaving it out of one side only
  # would measure the disk rather than the unpacking.
  sync
  start=$(date +%s.%N)
  rm -rf "$work/out-unzip"
  mkdir -p "$work/out-unzip"
  unzip -q "$work/package.vsix" 'extension/*' -d "$work/out-unzip"
  end=$(date +%s.%N)
  unzip_times+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')"$'\n'
done
corvane="$(printf '%s' "$corvane_times" | median)"
unzip_s="$(printf '%s' "$unzip_times" | median)"
echo "files: $(find "$profile/.vscode/extensions/anthropic.claude-code-2.1.260" -type f | wc -l) (corvane), $(find "$work/out-unzip/extension" -type f | wc -l) (unzip)"
awk -v c="$corvane" -v u="$unzip_s" -v e="$entries" -v m="$mib" \
  'BEGIN { printf "vsix-unpack ratio %.2f (corvane %.3f s, unzip %.3f s, %d entries, %d MiB)\n", u / c, c, u, e, m }'
