#!/usr/bin/env bash
# Sets up this machine, builds everything (program, front end, tests) and runs every test:
# the C++ suites, the front end's unit and browser tests and the end-to-end tests.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" debug
cd "$here/build/debug"
export CORVANE_TEST_TMP="${CORVANE_TEST_TMP:-$(mktemp -d /tmp/corvane-tests-XXXXXX)}"
ctest --output-on-failure -j "${CORVANE_TEST_JOBS:-4}" --timeout 600
