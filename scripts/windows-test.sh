#!/usr/bin/env bash
# Runs the Windows build's suites (ctest label `windows`) under Wine. Usage:
#   scripts/windows-test.sh [build folder, default build/windows] [ctest arguments...]
# The run has a Wine prefix of its own (a copy of a clean one kept in the cache, made with
# wineboot once per Wine version) and one kept wineserver, stopped at the end. No display is
# needed. Where this machine cannot run x86-64 Windows programs (64-bit Arm, no Wine), it says
# so and skips the run without failing.
# Environment: CORVANE_TEST_TMP (the run's temporary files go below it), CORVANE_TEST_JOBS.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build/windows"
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build="$(cd "$1" && pwd)"
  shift
fi
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver

skip() {
  echo "Windows tests skipped: $*"
  exit 0
}
machine="$(uname -m)"
[ "$machine" = x86_64 ] || skip "this machine is $machine; Wine here runs no x86-64 Windows programs"
[ -x "$wine64" ] || skip "$wine64 is missing (scripts/setup.sh installs wine64)"
probe="$build/tests/corvane-wine-probe.exe"
[ -f "$probe" ] || { echo "windows-test.sh: $probe is missing: run scripts/build.sh windows first" >&2; exit 1; }

. "$here/scripts/cache-dir.sh"
base="${CORVANE_TEST_TMP:-${TMPDIR:-/tmp}}"
mkdir -p "$base"
run="$(mktemp -d "$base/windows-XXXXXX")"
prefix="$run/wineprefix"
# Wine and the tests see this run's folders only, never the real home.
export HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share"
export XDG_CACHE_HOME="$run/home/.cache" XDG_RUNTIME_DIR="$run/runtime" TMPDIR="$run/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY WINEPREFIX WINESERVER
export WINEDEBUG="${CORVANE_WINEDEBUG:--all}" WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export CORVANE_WINEPREFIX="$prefix" CORVANE_WINE64="$wine64"
# Wine without address randomization (see wine-run.sh), where this system allows a process to
# turn it off for itself (a container's seccomp filter may refuse it).
CORVANE_WINE_NORANDOM=0
norandom=""
if setarch "$machine" -R true 2>/dev/null; then CORVANE_WINE_NORANDOM=1; norandom="setarch $machine -R"; fi
export CORVANE_WINE_NORANDOM

stop_server() {
  WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
  WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null || true
}
tests_tmp=""
cleanup() {
  stop_server
  rm -rf "$run"
  [ -z "$tests_tmp" ] || rm -rf "$tests_tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A clean prefix per Wine version, kept in the cache: copying it takes a few seconds, wineboot
# about half a minute. The run works on its own copy, so nothing it does reaches the next run.
wine_version="$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || "$wine64" --version)"
clean="$corvane_cache/wineprefix-$(printf '%s\n' "$wine_version" "win10" | sha256sum | cut -c1-16)"
if [ ! -f "$clean/system.reg" ]; then
  echo "windows-test.sh: making a clean Wine prefix (once per Wine version)"
  WINEPREFIX="$prefix" $norandom "$wine64" wineboot -i </dev/null >/dev/null 2>&1
  WINEPREFIX="$prefix" $norandom "$wine64" winecfg /v win10 </dev/null >/dev/null 2>&1
  stop_server
  rm -rf "$clean.$$"
  cp -a "$prefix" "$clean.$$"
  mv -T "$clean.$$" "$clean" 2>/dev/null || rm -rf "$clean.$$"
else
  cp -a "$clean" "$prefix"
fi

# One server for the whole run: each program then starts in a fraction of a second. The first
# program also starts Wine's services, which keep its standard handles: a file, never a pipe
# someone waits on. The server's own complaints (a client it dropped, and why) go to a file that
# the end of the run shows.
WINEPREFIX="$prefix" "$wineserver" -p </dev/null >"$run/wineserver.log" 2>&1
# Wine's null graphics driver from the first program on: there is no display, and the desktop
# process that a shell start below brings up keeps the driver it started with.
"$here/scripts/wine-run.sh" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 || true
"$here/scripts/wine-run.sh" "$probe" </dev/null >"$run/probe.txt" 2>&1 || true
grep -q "corvane-wine-probe ok" "$run/probe.txt" \
  || skip "wine64 cannot start a Windows x86-64 program here: $(head -c 500 "$run/probe.txt")"
# The shell's start of a program (ShellExecuteEx, as an elevated start makes) brings up more of
# Wine's services on first use; started here, they keep this file rather than a test's pipe.
"$here/scripts/wine-run.sh" cmd /c start /wait cmd /c exit </dev/null >>"$run/probe.txt" 2>&1 || true

# The tests' own temporary folders, in the form the Windows programs use (Wine's drive Z: is /).
# They lie below the cache folder rather than the run's or the build's (either may be in /tmp,
# as a CI clone may be): Wine shows a folder that every account may write, such as /tmp, as
# open to everyone, and the program refuses to start a program found below one.
mkdir -p "$corvane_cache/wine-tests"
chmod 700 "$corvane_cache/wine-tests"
tests_tmp="$(mktemp -d "$corvane_cache/wine-tests/run-XXXXXX")"
export CORVANE_TEST_TMP="Z:${tests_tmp//\//\\}"
# The machine's one folder of claimed test ports (as scripts/test.sh sets it for the Linux suites).
mkdir -p /tmp/corvane-port-claims
export CORVANE_TEST_PORT_CLAIMS='Z:\tmp\corvane-port-claims'
export CORVANE_WINE_RUN_LOG="$run/wine-runs.log"
cd "$build"
# Every test runs once: a test that fails by chance is a fault to find, never one to retry.
rc=0
ctest --output-on-failure -L windows -j "${CORVANE_TEST_JOBS:-4}" --timeout 600 "$@" || rc=$?
# A program that ended silent (Wine never brought it to its own first line): the programs that
# ended within a second of its start or end, which may have taken it down with them.
if [ -s "$CORVANE_WINE_RUN_LOG" ]; then
  awk '{ s[NR] = $1; e[NR] = $2; q[NR] = $4; line[NR] = $0 }
       END {
         for (i = 1; i <= NR; i++) if (q[i] == 1) {
           if (!told++) print "windows-test.sh: programs that ended within a second of a silent one:"
           printf "  silent: %s\n", line[i]
           for (j = 1; j <= NR; j++) if (j != i && e[j] >= s[i] - 1e9 && e[j] <= e[i] + 1e9)
             printf "    %+.3f s: %s\n", (e[j] - s[i]) / 1e9, line[j]
         }
       }' "$CORVANE_WINE_RUN_LOG" | cut -c1-300
fi
if [ -s "$run/wineserver.log" ]; then
  echo "windows-test.sh: the wineserver said:"
  head -n 50 "$run/wineserver.log" | cut -c1-300 | sed 's/^/  /'
fi
exit "$rc"
