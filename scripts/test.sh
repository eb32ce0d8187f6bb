#!/usr/bin/env bash
# Sets up this machine, builds everything (program, front end, tests) and runs every test:
# the C++ suites, the front end's unit and browser tests and the end-to-end tests; then the
# Windows build (with the installer) and its suites under Wine, the installer's among them
# (skipped, with the reason, where Windows programs cannot run).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" debug
export CORVANE_TEST_TMP="${CORVANE_TEST_TMP:-$(mktemp -d /tmp/corvane-tests-XXXXXX)}"
# Ports the suites choose for servers they start later are claimed in one folder for the whole
# machine, so that suites running side by side (this run's, another run's, the Windows ones)
# never choose the same one.
export CORVANE_TEST_PORT_CLAIMS=/tmp/corvane-port-claims
rc=0
(cd "$here/build/debug" && ctest --output-on-failure -j "${CORVANE_TEST_JOBS:-4}" --timeout 600) || rc=$?
# A window whose WebDriver session never came is started once more by the end-to-end harness;
# each such start is counted here, so a run that needed one says so.
second_starts="$CORVANE_TEST_TMP/e2e-second-starts.txt"
if [ -s "$second_starts" ]; then
  echo "End-to-end windows started once more (WebDriver made no session): $(wc -l <"$second_starts")"
  sed 's/^/  /' "$second_starts"
else
  echo "End-to-end windows started once more: 0"
fi
[ "$rc" -eq 0 ] || exit "$rc"

start=$SECONDS
"$here/scripts/build.sh" windows
echo "Windows build: $((SECONDS - start)) s"
for setup in "$here"/build/windows/installer/Corvane-Setup-*.exe; do
  [ -f "$setup" ] && echo "Windows installer: ${setup##*/}, $(stat -c %s "$setup") bytes"
done
start=$SECONDS
"$here/scripts/windows-test.sh" "$here/build/windows"
echo "Windows tests: $((SECONDS - start)) s"
