#!/usr/bin/env bash
# The bridge's answer road, former (script values) beside present (text): small-call round trips
# per second, p50/p99 latency and 1 MiB answers (bench/bridge_bench.cpp). Each road runs in a
# process of its own, so a road that ends the process (the former one can, under a large answer)
# costs only its own row; the table prints either way, the present road last. The run fails only
# when the present road does.
# Runs under its own virtual display and session bus when there is none.
# Environment: BUILD_DIR (default build/release), SMALL (2000), BIG (20), ROUNDS (4), ROAD (one only).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build/release}"
if [ ! -x "$build/bench/corvane-bench-bridge" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_GUI=ON >/dev/null
  cmake --build "$build" -j4 --target corvane-bench-bridge >/dev/null
fi
if [ -z "${DISPLAY:-}" ]; then
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "${BASH_SOURCE[0]}" "$@"
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
read -r -a roads <<<"${ROAD:-reply text}"
status=0
rows=()
for road in "${roads[@]}"; do
  run="$tmp/$road"
  mkdir -p "$run/home" "$run/run"
  chmod 700 "$run/run"
  set +e
  out="$(HOME="$run/home" XDG_RUNTIME_DIR="$run/run" XDG_CACHE_HOME="$run/home/.cache" XDG_DATA_HOME="$run/home/.local/share" \
    XDG_CONFIG_HOME="$run/home/.config" TMPDIR="$run" \
    "$build/bench/corvane-bench-bridge" "${SMALL:-2000}" "${BIG:-20}" "${ROUNDS:-4}" "$road" 2>"$run/stderr")"
  code=$?
  set -e
  row="$(printf '%s\n' "$out" | grep -E "^$road " || true)"
  if [ "$code" -eq 0 ] && [ -n "$row" ]; then
    :
  elif [ "$code" -gt 128 ]; then
    row="$(printf '%-8s ended by signal %d (SIG%s)' "$road" $((code - 128)) "$(kill -l $((code - 128)))")"
  else
    row="$(printf '%-8s failed (exit %d): %s' "$road" "$code" "$(printf '%s\n' "$out" | tail -n 1)")"
  fi
  if [ "$code" -ne 0 ] || [ -z "$out" ]; then
    [ "$road" = text ] && status=1
    echo "$road: $(tail -n 3 "$run/stderr" | tr '\n' ' ')" >&2
  fi
  rows+=("$row")
done
echo 'road    small calls/s   p50 ms   p99 ms   1 MiB p50 ms   1 MiB p99 ms'
printf '%s\n' "${rows[@]}"
exit "$status"
