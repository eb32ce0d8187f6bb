#!/usr/bin/env bash
# Builds the libraries of the Windows build from Debian bookworm's source packages into a
# prefix outside the work tree and prints that prefix's path (the only line on standard output).
#
# The prefix is named after a key made of the pinned source versions, the compiler and this
# script's own digest: a machine that already holds it skips the build. Usage:
#   prefix="$(scripts/windows-deps.sh)"
# Environment: CORVANE_CACHE (scripts/cache-dir.sh), CORVANE_DEPS_JOBS (default: the cores this process may use, at most 4).
#
# Product: curl (Schannel, Windows IDN, HTTP only, zlib/brotli/zstd), libzip (Windows crypto),
# zstd, brotli, nlohmann-json; zlib is Debian's libz-mingw-w64-dev.
# Tests only: googletest, cpp-httplib (its header) and OpenSSL for the tests' local TLS servers;
# OpenSSL lives in a separate folder of the prefix (test-only/) that the program never links.
set -euo pipefail
script="$(readlink -f "${BASH_SOURCE[0]}")"

triple=x86_64-w64-mingw32
cc=${triple}-gcc-posix
cxx=${triple}-g++-posix
sysroot=/usr/${triple}
# Versions the archive serves (the newest security upload of some packages answers 404).
sources=(
  curl=7.88.1-10+deb12u15
  libzip=1.7.3-1
  zstd=1.5.4+dfsg2-5
  brotli=1.0.9-2
  nlohmann-json3=3.11.2-2
  cpp-httplib=0.11.4+ds-1+deb12u1
  openssl=3.0.20-1~deb12u2
)

log() { echo "windows-deps: $*" >&2; }
die() { log "$*"; exit 1; }

for tool in "$cc" "$cxx" cmake ninja dpkg-source apt-get sha256sum flock; do
  command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh"
done
[ -f "$sysroot/lib/libz.a" ] || die "$sysroot/lib/libz.a is missing (libz-mingw-w64-dev): run scripts/setup.sh"
[ -f /usr/src/googletest/CMakeLists.txt ] || die "/usr/src/googletest is missing (libgtest-dev): run scripts/setup.sh"

. "$(dirname "$script")/cache-dir.sh"
cache="$corvane_cache"

gtest_version="$(dpkg-query -W -f='${source:Version}' libgtest-dev)"
zlib_version="$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)"
key="$( { printf '%s\n' "${sources[@]}" "googletest=$gtest_version" "zlib=$zlib_version"
          "$cxx" --version | head -1; sha256sum <"$script"; } | sha256sum | cut -c1-16)"
prefix="$cache/windows-prefix-$key"

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# One builder at a time per cache; a second run waits and then finds the prefix done.
exec 9>"$cache/windows-deps.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

jobs="${CORVANE_DEPS_JOBS:-$(nproc)}"
[ "$jobs" -gt 4 ] && [ -z "${CORVANE_DEPS_JOBS:-}" ] && jobs=4
start=$(date +%s)
work="$cache/windows-build-$key"
stage="$prefix.partial"
# What an interrupted or failed build left (the lock says no other build is running).
rm -rf "$cache"/windows-build-* "$cache"/windows-prefix-*.partial
mkdir -p "$work/src" "$stage/test-only"

# Sources: downloaded once per version into the cache, unpacked fresh for each build.
downloads="$cache/windows-sources"
mkdir -p "$downloads"
for s in "${sources[@]}"; do
  name="${s%%=*}"
  here="$downloads/$s"
  if ! ls "$here"/*.dsc >/dev/null 2>&1; then
    log "fetching the source of $s"
    rm -rf "$here.partial"
    mkdir -p "$here.partial"
    # `name=version` can pick a newer upload of the same version; then ask bookworm itself.
    (cd "$here.partial" && { apt-get source --download-only -qq "$s" 2>/dev/null \
        || { rm -f ./*; apt-get source --download-only -qq "$name/bookworm"; }; } >&2) \
      || die "apt-get source $s failed: is the deb-src list of scripts/setup.sh in place (apt-get update)?"
    got="$(sed -n 's/^Version: //p' "$here.partial"/*.dsc)"
    [ "$got" = "${s#*=}" ] || die "the archive served $name $got, not ${s#*=}"
    mv "$here.partial" "$here"
  fi
  dpkg-source -x --no-check "$(ls "$here"/*.dsc)" "$work/src/$name" >/dev/null
done

export CCACHE_DISABLE=1
cmake_common=(
  -G Ninja -Wno-dev
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_RC_COMPILER=${triple}-windres
  -DCMAKE_FIND_ROOT_PATH="$stage;$sysroot"
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
  -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_INSTALL_LIBDIR=lib
)
# cmake_build <name> <source folder> [cmake options...]
cmake_build() {
  local name="$1" dir="$2"
  shift 2
  local t0=$(date +%s)
  log "building $name"
  cmake -S "$dir" -B "$work/build/$name" "${cmake_common[@]}" "$@" >"$work/$name.log" 2>&1 \
    && cmake --build "$work/build/$name" -j "$jobs" >>"$work/$name.log" 2>&1 \
    && cmake --install "$work/build/$name" >>"$work/$name.log" 2>&1 \
    || { tail -40 "$work/$name.log" >&2; die "$name failed (log: $work/$name.log)"; }
  log "$name: $(( $(date +%s) - t0 )) s"
}

zlib=(-DZLIB_LIBRARY="$sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$sysroot/include")

# Three independent parts build side by side: most of their time is configure steps that use
# one core each (curl's checks, OpenSSL's Configure), so on a small machine they overlap.
# curl needs brotli and zstd in the stage first; the rest needs nothing of the others.
curl_part() {
  # Brotli 1.0.9 always builds DLLs next to its static libraries: keep the static ones only.
  cmake_build brotli "$work/src/brotli" -DBROTLI_DISABLE_TESTS=ON
  for part in common dec enc; do
    mv "$stage/lib/libbrotli${part}-static.a" "$stage/lib/libbrotli${part}.a"
  done
  rm -f "$stage"/lib/libbrotli*.dll.a "$stage"/bin/libbrotli*.dll "$stage"/lib/pkgconfig/libbrotli*.pc

  cmake_build zstd "$work/src/zstd/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF

  cmake_build curl "$work/src/curl" "${zlib[@]}" \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DBUILD_CURL_EXE=OFF \
    -DCURL_ZLIB=ON -DCURL_BROTLI=ON -DCURL_ZSTD=ON \
    -DBROTLI_INCLUDE_DIR="$stage/include" -DBROTLICOMMON_LIBRARY="$stage/lib/libbrotlicommon.a" \
    -DBROTLIDEC_LIBRARY="$stage/lib/libbrotlidec.a;$stage/lib/libbrotlicommon.a" \
    -DZstd_INCLUDE_DIR="$stage/include" -DZstd_LIBRARY="$stage/lib/libzstd.a"
}

rest_part() {
  cmake_build libzip "$work/src/libzip" "${zlib[@]}" \
    -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

  cmake_build nlohmann-json "$work/src/nlohmann-json3" -DJSON_BuildTests=OFF -DJSON_Install=ON

  cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

  # cpp-httplib: the single header, compiled into the tests with their own flags.
  install -D -m 644 "$work/src/cpp-httplib/httplib.h" "$stage/include/httplib.h"
}

openssl_part() {
  # OpenSSL, for the tests' local TLS servers and test CA only: static libraries and headers in
  # test-only/, with what those servers do not use left out.
  t0=$(date +%s)
  log "building openssl"
  (
    cd "$work/src/openssl"
    ./Configure mingw64 --cross-compile-prefix=${triple}- --prefix="$stage/test-only" --libdir=lib \
      no-shared no-module no-tests no-engine no-dso no-legacy \
      no-dtls no-ssl3 no-srp no-comp no-idea no-mdc2 no-rc5 no-camellia no-aria no-seed \
      no-whirlpool no-sm2 no-sm3 no-sm4 no-ocsp no-cms no-ts no-ct no-siphash \
      CC=gcc-posix CXX=g++-posix
    make -j "$jobs" build_libs
    make install_dev
  ) >"$work/openssl.log" 2>&1 || { tail -40 "$work/openssl.log" >&2; die "openssl failed (log: $work/openssl.log)"; }
  log "openssl: $(( $(date +%s) - t0 )) s"
}

pids=()
for part in curl_part rest_part openssl_part; do
  "$part" &
  pids+=("$!")
done
failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
[ "$failed" -eq 0 ] || die "a library failed to build (the lines above say which)"

# What the build does not need: programs, manuals, DLLs.
rm -rf "$stage/bin" "$stage/share/man" "$stage/share/doc" "$stage/test-only/share" "$stage/test-only/bin"
printf '%s\n' "${sources[@]}" "googletest=$gtest_version" "zlib=$zlib_version" >"$stage/versions.txt"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
rm -rf "$work"
log "prefix built in $(( $(date +%s) - start )) s: $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix"
