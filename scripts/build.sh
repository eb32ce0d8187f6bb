#!/usr/bin/env bash
# Configures and builds one preset (default: release). Usage: scripts/build.sh [preset]
# `windows` cross-builds the Windows program and suites (corvane-invoke.exe, test_*.exe): it
# builds the Windows libraries first when this machine has none (scripts/windows-deps.sh) and
# takes the build machine's asset embedder and front end from the debug build.
# CORVANE_BUILD_JOBS: parallel jobs (default: every core).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-release}"
jobs="${CORVANE_BUILD_JOBS:-$(nproc)}"
cd "$here"
if [ "$preset" = windows ]; then
  cmake --preset debug >/dev/null
  cmake --build --preset debug -j "$jobs" --target corvane-embed-assets corvane_web
  CORVANE_WINDOWS_PREFIX="$("$here/scripts/windows-deps.sh")"
  export CORVANE_WINDOWS_PREFIX
  # The compiler cache lives outside the clone, and paths inside the clone are hashed relative
  # to it (the preset sets CCACHE_BASEDIR and CCACHE_NOHASHDIR), so a clone elsewhere hits.
  . "$here/scripts/cache-dir.sh"
  export CCACHE_DIR="${CCACHE_DIR:-$corvane_cache/ccache}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
  # A moved prefix (new key) must reach an existing build folder's cache too.
  cmake --preset windows -DCORVANE_WINDOWS_PREFIX="$CORVANE_WINDOWS_PREFIX" >/dev/null
else
  cmake --preset "$preset" >/dev/null
fi
cmake --build --preset "$preset" -j "$jobs"
