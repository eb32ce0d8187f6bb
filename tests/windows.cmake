# The Windows build's tests: Windows programs run under Wine through the build's emulator
# (scripts/wine-run.sh), in the Wine prefix and kept wineserver that scripts/windows-test.sh
# makes for each run. Every test here carries the ctest label `windows`.

# Suites (folders under tests/) built for Windows. A folder joins when its suite compiles for
# Windows and passes under Wine: add it here; its tests.cmake, if any, is then read too and
# must work in both builds. They need CORVANE_WINDOWS_CORE (corvane_core for Windows).
set(CORVANE_WINDOWS_SUITES)
# The program's foundations: lib, lib/common, invoke, context, platform.
list(APPEND CORVANE_WINDOWS_SUITES lib lib/common invoke context platform)

# The tools: tools, tools/vscode.
list(APPEND CORVANE_WINDOWS_SUITES tools tools/vscode)

# The desktop, its gateway and background work, the proxy repair.
list(APPEND CORVANE_WINDOWS_SUITES desktop desktop_code desktop_gateway desktop_background proxy_repair)

# The MCP servers, the models and the companion tools.
list(APPEND CORVANE_WINDOWS_SUITES mcp models companions)



include(GoogleTest)
set(_prefix "${CORVANE_WINDOWS_PREFIX}")

# Test-only libraries, defined in tests/ so the program cannot link them.
corvane_windows_library(GTest::gtest "${_prefix}/lib/libgtest.a" LINK Threads::Threads)
corvane_windows_library(GTest::gtest_main "${_prefix}/lib/libgtest_main.a" LINK GTest::gtest)
corvane_windows_library(GTest::gmock "${_prefix}/lib/libgmock.a" LINK GTest::gtest)
corvane_windows_library(GTest::gmock_main "${_prefix}/lib/libgmock_main.a" LINK GTest::gmock)
# OpenSSL for the local TLS servers and the throw-away test CA only.
corvane_windows_library(OpenSSL::Crypto "${_prefix}/test-only/lib/libcrypto.a"
  INCLUDES "${_prefix}/test-only/include" LINK "ws2_32;crypt32;advapi32;user32")
corvane_windows_library(OpenSSL::SSL "${_prefix}/test-only/lib/libssl.a"
  INCLUDES "${_prefix}/test-only/include" LINK OpenSSL::Crypto)
# cpp-httplib's header with the features the Linux package is built with.
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include"
  INTERFACE_COMPILE_DEFINITIONS "CPPHTTPLIB_OPENSSL_SUPPORT;CPPHTTPLIB_ZLIB_SUPPORT;CPPHTTPLIB_BROTLI_SUPPORT"
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;ZLIB::ZLIB;PkgConfig::BROTLI;ws2_32;crypt32;cryptui")

# corvane_windows_gtest(<target>): the suite's tests, listed at test time under Wine (listing
# at build time would need Wine during the build).
function(corvane_windows_gtest target)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 LABELS windows
    ENVIRONMENT "CORVANE_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# The harness's first program: when it runs, this machine runs Windows x86-64 programs.
add_executable(corvane-wine-probe ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/wine_probe.c)

# Pure platform rules and the UTF-16 conversion: no corvane_core needed.
add_executable(test_platform_pure
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows_security_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/utf16_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/code_page_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows_names_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows_long_path_test.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows_security.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows_names.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows_long_path.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/utf16.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/os_console_text.cpp
  ${PROJECT_SOURCE_DIR}/src/base/text.cpp)
target_include_directories(test_platform_pure PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(test_platform_pure PRIVATE GTest::gtest_main)
corvane_windows_gtest(test_platform_pure)

# The program's libraries from the prefix: their Windows features work under Wine.
add_executable(test_platform_windows_libraries ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/libraries_test.cpp)
target_link_libraries(test_platform_windows_libraries PRIVATE
  CURL::libcurl PkgConfig::LIBZIP PkgConfig::BROTLI PkgConfig::ZSTD GTest::gtest_main)
corvane_windows_gtest(test_platform_windows_libraries)

# The program carries no OpenSSL (it uses CNG and Schannel); only the tests link it.
if(CORVANE_WINDOWS_CORE)
  add_test(NAME windows_program_links_no_openssl
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:corvane-invoke>
            -P ${CMAKE_CURRENT_SOURCE_DIR}/windows_no_openssl.cmake)
  set_tests_properties(windows_program_links_no_openssl PROPERTIES LABELS windows)
endif()

# The process and socket seams' Windows forms against real Windows children and Winsock, with
# the pure command-line and environment rules: no corvane_core needed.
add_executable(corvane-argv-child ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/argv_child.cpp)
target_link_libraries(corvane-argv-child PRIVATE shell32)
# The child's path as the Windows programs see it (Wine's drive Z: is /).
string(REPLACE "/" "\\\\" _argv_child "Z:${CMAKE_CURRENT_BINARY_DIR}/corvane-argv-child.exe")
add_executable(test_platform_process
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/process_text_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/socket_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/socket_windows_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/process_windows_test.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/process_text.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/elevated_process.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/os_elevated.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/os_process.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/socket.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/os_socket.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/utf16.cpp)
target_include_directories(test_platform_process PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(test_platform_process PRIVATE CORVANE_ARGV_CHILD="${_argv_child}")
target_link_libraries(test_platform_process PRIVATE GTest::gtest_main ws2_32 ole32 shell32)
add_dependencies(test_platform_process corvane-argv-child)
corvane_windows_gtest(test_platform_process)

# The window, tray, dialogs, single instance and WebView2 glue (cmake/corvane_windows_desktop.cmake).
corvane_windows_desktop_tests()
list(APPEND CORVANE_WINDOWS_SUITES installer)
