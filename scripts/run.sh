#!/usr/bin/env bash
# Sets up this machine, builds Corvane and starts it. Without a display it starts under a
# virtual one (Xvfb) with its own session bus, so that it still runs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" release
program="$here/build/release/src/corvane"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$program"
  fi
  exec "$program"
fi
echo "No display found: starting Corvane under a virtual display (Xvfb)." >&2
# No GPU there: WebKit paints on the CPU, which keeps Mesa's software GL to one thread (its
# multi-context use crashes the page's web process now and then).
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$program"
