#!/usr/bin/env bash
# Runs a command on a private X server that can show two monitors side by side.
# Xvfb cannot: its Xinerama screens all start at 0,0 and it has a single RandR output, and
# GTK 3 learns its monitors from RandR only. Xorg's dummy driver has an output per monitor.
# Usage: two_monitors.sh COMMAND [ARGUMENTS...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/corvane-xorg-XXXXXX")"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number and writes it to descriptor 5.
exec 5>"$work/display"
Xorg -displayfd 5 -config "$here/two_monitors.conf" -noreset -nolisten tcp -novtswitch -sharevts \
  -logfile "$work/xorg.log" >"$work/xorg.out" 2>&1 &
server=$!
exec 5>&-
for _ in $(seq 1 300); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "Xorg did not start:" >&2
    cat "$work/xorg.out" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xorg gave no display number" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
"$@"
