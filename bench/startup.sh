#!/usr/bin/env bash
# Start-up of the built program to a painted page: the time from exec to the back end's
# first answer to the page (its install-root query), median of several runs, beside a bare
# WebKitGTK window loading the same page. Runs under its own virtual display and session bus
# when there is none. Last line:
#   startup median X ms, bare web view Y ms, ratio R
# Environment: BUILD_DIR (default build/release), RUNS (default 7), DIST (default web/dist).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build/release}"
dist="${DIST:-$here/web/dist}"
runs="${RUNS:-7}"

if [ -z "${CORVANE_BENCH_INNER:-}" ]; then
  if [ ! -x "$build/src/corvane" ] || [ ! -x "$build/bench/corvane-bench-bare-webview" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_GUI=ON >/dev/null
    cmake --build "$build" -j4 --target corvane corvane-bench-bare-webview >/dev/null
  fi
  export CORVANE_BENCH_INNER=1 BUILD_DIR="$build" DIST="$dist" RUNS="$runs"
  exec dbus-run-session -- xvfb-run -a -n 300 -s "-screen 0 1600x1000x24 -noreset" bash "${BASH_SOURCE[0]}"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-startup-XXXXXX")"
children=()
cleanup() {
  for pid in "${children[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

now_ns() { date +%s%N; }

# A throw-away home for one run, so no run reuses another's instance or data.
fresh_home() {
  local h="$work/home-$1"
  mkdir -p "$h/AppData/Roaming/Corvane" "$h/AppData/Local" "$h/run" "$h/tmp"
  chmod 700 "$h/run"
  echo "$h"
}

# Only used for background jobs: exec makes $! the started program itself, so that killing
# it really ends the instance before the next run.
with_home() {
  local h="$1"
  shift
  exec env HOME="$h" USERPROFILE="$h" APPDATA="$h/AppData/Roaming" LOCALAPPDATA="$h/AppData/Local" \
    XDG_CONFIG_HOME="$h/.config" XDG_DATA_HOME="$h/.local/share" XDG_CACHE_HOME="$h/.cache" \
    XDG_RUNTIME_DIR="$h/run" TMPDIR="$h/tmp" CORVANE_NO_WEB_FONTS=1 "$@"
}

# The program: its install-root file is a named pipe, so the moment the back end opens it to
# answer the page's query is the moment this script's open for writing returns.
program_once() {
  local h fifo start end pid
  h="$(fresh_home "p$1")"
  fifo="$h/AppData/Roaming/Corvane/install-root.txt"
  mkfifo "$fifo"
  start=$(now_ns)
  with_home "$h" "$build/src/corvane" >/dev/null 2>&1 &
  pid=$!
  children+=("$pid")
  # Never wait for ever: a start that does not reach the page within a minute fails the run.
  if ! timeout 60 bash -c 'exec 3>"$1"; printf "D:\\Corvane\n" >&3' _ "$fifo"; then
    echo "the program did not answer its page within 60 s" >&2
    exit 1
  fi
  end=$(now_ns)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  result=$(((end - start) / 1000000))
}

bare_once() {
  local h out start end pid line
  h="$(fresh_home "b$1")"
  out="$h/answered"
  mkfifo "$out"
  start=$(now_ns)
  with_home "$h" "$build/bench/corvane-bench-bare-webview" "$dist" >"$out" 2>/dev/null &
  pid=$!
  children+=("$pid")
  line="$(timeout 60 head -n 1 "$out" || true)"
  end=$(now_ns)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$line" = "answered" ] || { echo "bare web view did not answer" >&2; exit 1; }
  result=$(((end - start) / 1000000))
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }

# One warm-up of each (disk cache, Mesa shader cache), then alternate the two.
# (Results come back in $result: no command substitution, whose subshell would run the trap.)
result=0
program_once w
bare_once w
program_ms=()
bare_ms=()
for i in $(seq 1 "$runs"); do
  program_once "$i"
  program_ms+=("$result")
  bare_once "$i"
  bare_ms+=("$result")
done
echo "program runs (ms): ${program_ms[*]}"
echo "bare web view runs (ms): ${bare_ms[*]}"
p=$(median "${program_ms[@]}")
b=$(median "${bare_ms[@]}")
ratio=$(awk -v p="$p" -v b="$b" 'BEGIN {printf "%.2f", (b > 0) ? p / b : 0}')
echo "startup median $p ms, bare web view $b ms, ratio $ratio"
