#!/usr/bin/env bash
# Makes the Windows release: dist/Corvane-Setup-<version>.exe (the per-user installer, built
# with NSIS from installer/corvane.nsi) and dist/Corvane-<version>-portable.zip (the same files
# to run from any folder): the shipped form of the programs, optimised and stripped (their
# debug information stays in the build as corvane.exe.debug). The version is the project's one
# version (project() in CMakeLists.txt). Usage: scripts/release.sh [build folder, default build/windows]
# CORVANE_BUILD_JOBS: parallel jobs (default: every core).
# Signing: with CORVANE_SIGN_CERT (a .pfx/.p12 code-signing certificate) the programs, the
# installer and its uninstaller are signed (scripts/sign.sh: CORVANE_SIGN_PASSWORD_FILE,
# CORVANE_SIGN_TOOL osslsigncode or signtool, CORVANE_SIGN_TIMESTAMP_URL); without it the files
# are built unsigned and the output says so.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/windows}"
command -v makensis >/dev/null 2>&1 || { echo "release.sh: makensis is missing (scripts/setup.sh installs nsis)" >&2; exit 1; }
version="$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
[ -n "$version" ] || { echo "release.sh: no version in CMakeLists.txt" >&2; exit 1; }

signing=""
if [ -n "${CORVANE_SIGN_CERT:-}" ]; then
  [ -f "$CORVANE_SIGN_CERT" ] || { echo "release.sh: the certificate $CORVANE_SIGN_CERT does not exist" >&2; exit 1; }
  tool="${CORVANE_SIGN_TOOL:-osslsigncode}"
  command -v "$tool" >/dev/null 2>&1 || { echo "release.sh: the signing tool $tool is missing" >&2; exit 1; }
  export CORVANE_SIGN_CERT CORVANE_SIGN_TOOL="$tool"
  [ -n "${CORVANE_SIGN_PASSWORD_FILE:-}" ] && export CORVANE_SIGN_PASSWORD_FILE
  [ -n "${CORVANE_SIGN_TIMESTAMP_URL:-}" ] && export CORVANE_SIGN_TIMESTAMP_URL
  signing="signed with $tool ($(basename "$CORVANE_SIGN_CERT"))"
  echo "release.sh: signing the programs and the installer with $tool and $CORVANE_SIGN_CERT"
else
  echo "release.sh: no code-signing certificate configured (CORVANE_SIGN_CERT): the release files are UNSIGNED"
fi

if [ "$build" = "$here/build/windows" ]; then
  "$here/scripts/build.sh" windows
fi
# The packing step signs what it packs only while it runs with a certificate, so pack anew.
rm -f "$build/installer/Corvane-Setup-$version.exe" "$build/installer/Corvane-$version-portable.zip"
cmake --build "$build" -j "${CORVANE_BUILD_JOBS:-$(nproc)}" --target corvane_installer

mkdir -p "$here/dist"
for f in "Corvane-Setup-$version.exe" "Corvane-$version-portable.zip"; do
  [ -f "$build/installer/$f" ] || { echo "release.sh: $build/installer/$f was not built" >&2; exit 1; }
  cp -f "$build/installer/$f" "$here/dist/$f"
  echo "dist/$f: $(stat -c %s "$here/dist/$f") bytes, sha256 $(sha256sum "$here/dist/$f" | cut -c1-64), ${signing:-UNSIGNED}"
done
if [ -z "$signing" ]; then
  echo "release.sh: UNSIGNED: Windows SmartScreen warns about unsigned downloads; set CORVANE_SIGN_CERT to sign"
fi
