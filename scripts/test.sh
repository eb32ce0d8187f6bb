#!/usr/bin/env bash
# Sets up this machine, builds everything (program, front end, tests) and runs every test:
# the C++ suites, the front end's unit and browser tests and the end-to-end tests; then the
# Windows build's suites under Wine (skipped, with the reason, where Windows programs cannot run).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" debug
export CORVANE_TEST_TMP="${CORVANE_TEST_TMP:-$(mktemp -d /tmp/corvane-tests-XXXXXX)}"
(cd "$here/build/debug" && ctest --output-on-failure -j "${CORVANE_TEST_JOBS:-4}" --timeout 600)

start=$SECONDS
"$here/scripts/build.sh" windows
echo "Windows build: $((SECONDS - start)) s"
start=$SECONDS
"$here/scripts/windows-test.sh" "$here/build/windows"
echo "Windows tests: $((SECONDS - start)) s"
