#!/usr/bin/env bash
# detect_all on a machine with nothing installed: every candidate that does not exist is
# skipped without starting a process; only the registry queries, the uninstall scan and the
# where.exe fallback are attempted (and find nothing here).
# Usage: bench/detect_all.sh [BUILD_DIR] [RUNS]   (BUILD_DIR defaults to build/bench-tools)
# Prints the in-process time of each run, then the wall time of one whole corvane-invoke
# call, and last "detect_all median X ms" (in-process median).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench-tools}"
runs="${2:-21}"

if [[ ! -x "$build/bench/corvane-detect-all-bench" || ! -x "$build/tests/corvane-invoke" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCORVANE_BUILD_GUI=OFF -DCORVANE_BUILD_WEB=OFF >/dev/null
  cmake --build "$build" -j4 --target corvane-detect-all-bench corvane-invoke >/dev/null
fi

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/home/AppData/Roaming" "$home/home/AppData/Local" "$home/tmp" "$home/bin"
# A clean environment: no tool anywhere, no outside programs on PATH.
clean_env=(env -i HOME="$home/home" USERPROFILE="$home/home" APPDATA="$home/home/AppData/Roaming"
  LOCALAPPDATA="$home/home/AppData/Local" TMPDIR="$home/tmp" PATH="$home/bin")

"${clean_env[@]}" "$build/bench/corvane-detect-all-bench" "$runs" >"$home/runs.txt"
if ! grep -q '"installed":false' "$home/runs.txt" || grep -q '"installed":true' "$home/runs.txt"; then
  echo "unexpected answer: $(tail -1 "$home/runs.txt")" >&2
  exit 1
fi
cat "$home/runs.txt"

start=$(date +%s%N)
"${clean_env[@]}" "$build/tests/corvane-invoke" detect_all '{}' >/dev/null 2>&1
end=$(date +%s%N)
echo "one corvane-invoke detect_all call (process start included): $(((end - start) / 1000000)) ms"

median=$(grep '^run ' "$home/runs.txt" | awk '{print $3}' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "detect_all median $median ms"
