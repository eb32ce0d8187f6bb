# The Windows cross build's libraries: static archives in the prefix that
# scripts/windows-deps.sh builds from Debian's source packages, and Windows' own system
# libraries. They carry the target names the Linux build finds through pkg-config and CMake
# packages, so the CMake files above use one set of names. No pkg-config here: the host's .pc
# files describe Linux libraries.
set(CORVANE_WINDOWS_PREFIX "$ENV{CORVANE_WINDOWS_PREFIX}" CACHE PATH
  "Prefix of the Windows libraries (printed by scripts/windows-deps.sh)")
if(NOT EXISTS "${CORVANE_WINDOWS_PREFIX}/.complete")
  message(FATAL_ERROR "No complete Windows library prefix at '${CORVANE_WINDOWS_PREFIX}': "
    "build it with scripts/windows-deps.sh and pass its output as CORVANE_WINDOWS_PREFIX "
    "(scripts/build.sh windows does both)")
endif()
set(_prefix "${CORVANE_WINDOWS_PREFIX}")
# corvane_core, the program's parts and every suite that needs them: on once the core compiles
# for Windows. Without it the Windows build holds the pure platform suite only.
option(CORVANE_WINDOWS_CORE "Build corvane_core, corvane-invoke.exe and the core suites for Windows" ON)
# The asset embedder runs on the build machine: the debug build's (scripts/build.sh windows builds it).
set(CORVANE_HOST_EMBED_TOOL "${PROJECT_SOURCE_DIR}/build/debug/src/corvane-embed-assets" CACHE FILEPATH
  "The build machine's corvane-embed-assets, for cross builds")
set(_sysroot "/usr/${CORVANE_MINGW_TRIPLE}")

# Windows' IDN conversion, CNG, Winsock and the certificate store instead of libidn2 and OpenSSL.
set(CORVANE_WINDOWS_SYSTEM_LIBS ws2_32 bcrypt crypt32 secur32 normaliz iphlpapi advapi32 shell32 ole32 userenv)

# corvane_windows_library(<target> <archive> [DEFINES ...] [LINK ...]): one static archive.
function(corvane_windows_library target archive)
  cmake_parse_arguments(LIB "" "" "DEFINES;LINK;INCLUDES" ${ARGN})
  if(NOT EXISTS "${archive}")
    message(FATAL_ERROR "${archive} is missing from the Windows library prefix")
  endif()
  if(NOT LIB_INCLUDES)
    set(LIB_INCLUDES "${_prefix}/include")
  endif()
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${archive}"
    INTERFACE_INCLUDE_DIRECTORIES "${LIB_INCLUDES}"
    INTERFACE_COMPILE_DEFINITIONS "${LIB_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${LIB_LINK}")
endfunction()

find_package(Threads REQUIRED)

corvane_windows_library(ZLIB::ZLIB "${_sysroot}/lib/libz.a" INCLUDES "${_sysroot}/include")
corvane_windows_library(corvane_brotlicommon "${_prefix}/lib/libbrotlicommon.a")
corvane_windows_library(corvane_brotlidec "${_prefix}/lib/libbrotlidec.a" LINK corvane_brotlicommon)
corvane_windows_library(corvane_brotlienc "${_prefix}/lib/libbrotlienc.a" LINK corvane_brotlicommon)
add_library(PkgConfig::BROTLI INTERFACE IMPORTED)
set_target_properties(PkgConfig::BROTLI PROPERTIES INTERFACE_LINK_LIBRARIES "corvane_brotlidec;corvane_brotlienc")
corvane_windows_library(PkgConfig::ZSTD "${_prefix}/lib/libzstd.a")
corvane_windows_library(PkgConfig::LIBZIP "${_prefix}/lib/libzip.a" DEFINES ZIP_STATIC
  LINK "ZLIB::ZLIB;bcrypt;advapi32")
corvane_windows_library(CURL::libcurl "${_prefix}/lib/libcurl.a" DEFINES CURL_STATICLIB
  LINK "corvane_brotlidec;PkgConfig::ZSTD;ZLIB::ZLIB;ws2_32;bcrypt;crypt32;secur32;normaliz;iphlpapi;advapi32;winmm")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include")

# The tests' libraries (googletest, cpp-httplib, OpenSSL for the local TLS servers) are defined
# in tests/windows.cmake, inside tests/ only, so the program cannot link them.
