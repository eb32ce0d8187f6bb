#!/bin/sh
# Runs one Windows program under Wine: the Windows build's test runner (its
# CMAKE_CROSSCOMPILING_EMULATOR). It uses the Wine prefix and the kept wineserver that
# scripts/windows-test.sh made for this run, never the user's own ~/.wine.
if [ -z "${CORVANE_WINEPREFIX:-}" ]; then
  echo "wine-run.sh: no Wine prefix for this run; run the Windows tests through scripts/windows-test.sh" >&2
  exit 125
fi
export WINEPREFIX="$CORVANE_WINEPREFIX"
export WINEDEBUG="${CORVANE_WINEDEBUG:--all}"
# CORVANE_WINEDEBUG (default -all) gives Wine's own channels when a failure needs them.
# No desktop integration, no Mono or Gecko installers, no display.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
# The program writes to a file that this script passes on as it grows, never to our own output
# directly. Wine starts its desktop and service processes from whichever program first needs
# them (a shell start, a window), and those keep that program's standard handles for as long as
# they run: on ctest's pipe, the test would count as running long after its program ended.
out="$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")"
started="$(date +%s%N)"
exec 3<&0
# Debian's Wine has no preloader, the small loader that keeps the addresses Windows programs
# need (such as the shared user data at 0x7ffe0000) free before anything else is mapped. With
# the system's address randomization on, the loader's own mappings now and then land there, and
# the new process dies in its first milliseconds: "failed to map the shared user data:
# c0000018", or a CreateProcess that answers "Internal error" in the program that started it.
# So Wine runs with randomization off, for this program and every process it starts (the
# setting is inherited), where the system lets us turn it off (windows-test.sh checks).
launch=""
[ "${CORVANE_WINE_NORANDOM:-0}" = 1 ] && launch="setarch $(uname -m) -R"
$launch "${CORVANE_WINE64:-/usr/lib/wine/wine64}" "$@" <&3 >"$out" 2>&1 3<&- &
program=$!
exec 3<&-
trap 'kill "$program" 2>/dev/null' TERM INT HUP
tail -n +1 -s 0.05 --pid="$program" -f "$out" &
follower=$!
status=0
wait "$program" || status=$?
# A signal ended the wait, not the program: wait for the program itself.
while kill -0 "$program" 2>/dev/null; do wait "$program" || status=$?; done
wait "$follower" 2>/dev/null || true
# A program that Wine could not start at all leaves no output of its own: say so, with the
# status, so that the failure names its side.
silent=0
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
  silent=1
  echo "wine-run.sh: wine64 ended with status $status and no output: $*" >&2
fi
# The run's log of programs (CORVANE_WINE_RUN_LOG): start and end in nanoseconds, status,
# whether it ended silent, and the command, one line each, so that a program that ended silent
# can be set beside what ran with it.
if [ -n "${CORVANE_WINE_RUN_LOG:-}" ]; then
  printf '%s %s %s %s %s\n' "$started" "$(date +%s%N)" "$status" "$silent" "$*" >>"$CORVANE_WINE_RUN_LOG"
fi
rm -f "$out"
exit "$status"
