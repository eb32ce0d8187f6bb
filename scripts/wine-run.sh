#!/bin/sh
# Runs one Windows program under Wine: the Windows build's test runner (its
# CMAKE_CROSSCOMPILING_EMULATOR). It uses the Wine prefix and the kept wineserver that
# scripts/windows-test.sh made for this run, never the user's own ~/.wine.
if [ -z "${CORVANE_WINEPREFIX:-}" ]; then
  echo "wine-run.sh: no Wine prefix for this run; run the Windows tests through scripts/windows-test.sh" >&2
  exit 125
fi
export WINEPREFIX="$CORVANE_WINEPREFIX"
export WINEDEBUG=-all
# No desktop integration, no Mono or Gecko installers, no display.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
exec "${CORVANE_WINE64:-/usr/lib/wine/wine64}" "$@"
