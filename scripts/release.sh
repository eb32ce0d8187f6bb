#!/usr/bin/env bash
# Makes the Windows release: dist/Corvane-Setup-<version>.exe (the per-user installer, built
# with NSIS from installer/corvane.nsi) and dist/Corvane-<version>-portable.zip (the same files
# to run from any folder). The version is the project's one version (project() in
# CMakeLists.txt). Usage: scripts/release.sh [build folder, default build/windows]
# CORVANE_BUILD_JOBS: parallel jobs (default: every core).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/windows}"
command -v makensis >/dev/null 2>&1 || { echo "release.sh: makensis is missing (scripts/setup.sh installs nsis)" >&2; exit 1; }
version="$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
[ -n "$version" ] || { echo "release.sh: no version in CMakeLists.txt" >&2; exit 1; }

if [ "$build" = "$here/build/windows" ]; then
  "$here/scripts/build.sh" windows
fi
cmake --build "$build" -j "${CORVANE_BUILD_JOBS:-$(nproc)}" --target corvane_installer

mkdir -p "$here/dist"
for f in "Corvane-Setup-$version.exe" "Corvane-$version-portable.zip"; do
  [ -f "$build/installer/$f" ] || { echo "release.sh: $build/installer/$f was not built" >&2; exit 1; }
  cp -f "$build/installer/$f" "$here/dist/$f"
  echo "dist/$f: $(stat -c %s "$here/dist/$f") bytes, sha256 $(sha256sum "$here/dist/$f" | cut -c1-64)"
done
