#!/usr/bin/env bash
# The Wine session of one test run: `start PREFIX` makes the prefix (once, reporting Windows 10),
# starts an X server of the run's own (when Xvfb is installed: the tray needs Wine's desktop)
# and a kept wineserver; `run PREFIX PROGRAM ARGS…` runs one Windows test program in it; `stop PREFIX` ends both.
# Without Xvfb, Wine's null graphics driver still makes windows and monitors, but no tray.
set -euo pipefail
action="$1"
export WINEPREFIX="$2"
shift 2
# Wine's own files of the user (menus, font cache) stay in the run's folder, not the real home.
export HOME="$WINEPREFIX.home" XDG_CONFIG_HOME="$WINEPREFIX.home/.config" XDG_DATA_HOME="$WINEPREFIX.home/.local/share" \
  XDG_CACHE_HOME="$WINEPREFIX.home/.cache" XDG_RUNTIME_DIR="$WINEPREFIX.home/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
display_file="$WINEPREFIX.display"
xvfb_pid_file="$WINEPREFIX.xvfb.pid"
export DISPLAY=
[ -s "$display_file" ] && DISPLAY=":$(cat "$display_file")"
unset WAYLAND_DISPLAY

case "$action" in
  start)
    if [ ! -f "$WINEPREFIX/.corvane-ready" ]; then
      rm -rf "$WINEPREFIX"
      wineboot -i >/dev/null 2>&1
      wine winecfg /v win10 >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.corvane-ready"
    fi
    if [ -z "$DISPLAY" ] && command -v Xvfb >/dev/null 2>&1; then
      exec 3>"$display_file"
      Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset </dev/null >/dev/null 2>&1 &
      echo $! >"$xvfb_pid_file"
      exec 3>&-
      for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
      [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
      DISPLAY=":$(cat "$display_file")"
    fi
    driver=null
    [ -n "$DISPLAY" ] && driver=x11
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$driver" /f >/dev/null 2>&1
    wineserver -w
    # Status 2: a server of this prefix runs already (left by an earlier run), kept as well.
    wineserver -p </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
    ;;
  run)
    # Wine's helper processes (services, explorer) started by the first program outlive it:
    # its output goes through a file, so they hold no pipe of ctest's open.
    log="$(mktemp)"
    status=0
    # Without address randomization where windows-test.sh found it can be turned off: see
    # scripts/wine-run.sh.
    launch=""
    [ "${CORVANE_WINE_NORANDOM:-0}" = 1 ] && launch="setarch $(uname -m) -R"
    $launch "${CORVANE_WINE64:-/usr/lib/wine/wine64}" "$@" </dev/null >"$log" 2>&1 || status=$?
    cat "$log"
    rm -f "$log"
    exit "$status"
    ;;
  stop)
    wineserver -k || true
    wineserver -w || true
    if [ -s "$xvfb_pid_file" ]; then kill "$(cat "$xvfb_pid_file")" 2>/dev/null || true; fi
    rm -f "$xvfb_pid_file" "$display_file"
    ;;
esac
