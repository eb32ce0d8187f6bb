#!/usr/bin/env bash
# Installs everything Corvane needs to build, run and test on Debian 12.
# Idempotent: packages already present are left alone; the front end comes from the lock file.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libarchive-dev libzip-dev libarchive-tools
  libbrotli-dev libzstd-dev liblzma-dev libidn2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libsqlite3-dev
  xvfb xauth dbus-daemon dbus-x11 dbus-user-session imagemagick
  webkit2gtk-driver chromium fonts-noto-cjk
  libx11-dev libxtst-dev libxrandr-dev x11-utils xserver-xorg-core xserver-xorg-video-dummy
  curl ca-certificates openssl procps zstd
  zip unzip clang libclang-rt-14-dev clang-tools-14
  # The Windows cross build and its tests under Wine (scripts/windows-deps.sh, scripts/windows-test.sh).
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine wine64 nsis dpkg-dev
  # Signing the release (scripts/sign.sh) and its test.
  osslsigncode
)

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
# Debian's source packages, from which scripts/windows-deps.sh builds the Windows libraries.
src_list=/etc/apt/sources.list.d/corvane-src.sources
update_needed=0
if [ ! -f "$src_list" ] && [ ! -f "${src_list%.sources}.list" ]; then
  # The same archives this machine installs from, for source packages too.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo_cmd tee "$src_list" >/dev/null
  else
    { grep -h '^deb ' /etc/apt/sources.list 2>/dev/null || true; } | sed 's/^deb /deb-src /' \
      | $sudo_cmd tee "${src_list%.sources}.list" >/dev/null
  fi
  update_needed=1
fi

missing=()
# Node.js: the machine's own when present (it brings npm), else Debian's.
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ] || [ "$update_needed" -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
fi
if [ "${#missing[@]}" -gt 0 ]; then
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Front end: exact versions from the committed lock file.
if [ -f "$here/web/package-lock.json" ]; then
  if [ ! -d "$here/web/node_modules" ] || [ "$here/web/package-lock.json" -nt "$here/web/node_modules/.package-lock.json" ]; then
    (cd "$here/web" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
# Node packages of the MCP payloads (one workspace with Node.js 22), the end-to-end harness and
# the gateway tests' Anthropic SDK.
for dir in "$here"/tests/e2e "$here"/tests/desktop_gateway/sdk "$here"/payloads "$here"/payloads/*; do
  if [ -f "$dir/package-lock.json" ] && { [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; }; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
