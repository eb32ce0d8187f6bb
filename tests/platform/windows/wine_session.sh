#!/usr/bin/env bash
# The Wine session of one test run: `start PREFIX` makes the prefix (once, reporting Windows 10)
# and starts a kept wineserver; `run PREFIX CMD…` runs one test program in it; `stop PREFIX`
# ends the server. No display is needed; Wine's own messages are off.
set -euo pipefail
action="$1"
export WINEPREFIX="$2"
shift 2
# Wine's own files of the user (menus, fonts cache) stay in the run's folder, not the real home.
export HOME="$WINEPREFIX.home" XDG_CONFIG_HOME="$WINEPREFIX.home/.config" XDG_DATA_HOME="$WINEPREFIX.home/.local/share" \
  XDG_CACHE_HOME="$WINEPREFIX.home/.cache"
mkdir -p "$HOME"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" DISPLAY=
case "$action" in
  start)
    if [ ! -f "$WINEPREFIX/.corvane-ready" ]; then
      rm -rf "$WINEPREFIX"
      wineboot -i >/dev/null 2>&1
      wine64 winecfg /v win10 >/dev/null 2>&1 || wine winecfg /v win10 >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.corvane-ready"
    fi
    # Status 2: a server of this prefix runs already (left by an earlier run), kept as well.
    wineserver -p </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
    ;;
  run)
    # Wine's helper processes (services, explorer) started by the first program outlive it:
    # its output goes through a file, so they hold no pipe of ctest's open.
    log="$(mktemp)"
    status=0
    "$@" </dev/null >"$log" 2>&1 || status=$?
    cat "$log"
    rm -f "$log"
    exit "$status"
    ;;
  stop)
    wineserver -k || true
    wineserver -w || true
    ;;
esac
