# The Windows desktop form (src/platform/windows/win_*): the window, tray, dialogs, single
# instance and the WebView2 glue, with its tests (ctest label `windows`, run under Wine here).
# Included by the Windows build; also by cmake/windows_desktop_standalone until the whole
# back end builds for Windows.
# Needs: GTest::gtest_main when tests are built (CORVANE_SOURCE_ROOT: the repository, by default
# the project's source folder).
if(NOT CORVANE_SOURCE_ROOT)
  set(CORVANE_SOURCE_ROOT ${PROJECT_SOURCE_DIR})
endif()
set(_win ${CORVANE_SOURCE_ROOT}/src/platform/windows)
set(_win_tests ${CORVANE_SOURCE_ROOT}/tests/platform/windows)

# ---- The WebView2 SDK (headers and the x64 loader DLL), fetched into the cache by version ----
set(CORVANE_WEBVIEW2_DIR "" CACHE PATH "A fetched WebView2 SDK folder (empty: scripts/fetch-webview2.sh)")
if(NOT CORVANE_WEBVIEW2_DIR)
  execute_process(COMMAND ${CORVANE_SOURCE_ROOT}/scripts/fetch-webview2.sh
    OUTPUT_VARIABLE _wv2_out OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE _wv2_err RESULT_VARIABLE _wv2_rc)
  if(_wv2_rc EQUAL 0)
    set(CORVANE_WEBVIEW2_DIR "${_wv2_out}" CACHE PATH "" FORCE)
  else()
    message(WARNING "The WebView2 SDK is not available, so corvane.exe and the WebView2 glue are skipped "
      "(everything else builds): ${_wv2_err}")
  endif()
endif()

find_program(CORVANE_HOST_CXX NAMES c++ g++ NO_CMAKE_FIND_ROOT_PATH)

# ---- The icon group as one .ico, drawn by the app configuration's own code on the build machine ----
set(_ico ${CMAKE_CURRENT_BINARY_DIR}/windows_resources/corvane.ico)
set(_mkico ${CMAKE_CURRENT_BINARY_DIR}/windows_resources/make_icon_file)
add_custom_command(OUTPUT ${_ico}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/windows_resources
  COMMAND ${CORVANE_HOST_CXX} -std=c++20 -O1 -I${CORVANE_SOURCE_ROOT}/src
          ${CORVANE_SOURCE_ROOT}/src/context/icon_file/make_icon_file.cpp ${CORVANE_SOURCE_ROOT}/src/context/app_icon.cpp -o ${_mkico}
  COMMAND ${_mkico} ${_ico}
  DEPENDS ${CORVANE_SOURCE_ROOT}/src/context/icon_file/make_icon_file.cpp ${CORVANE_SOURCE_ROOT}/src/context/app_icon.cpp
  COMMENT "Drawing the icon group into corvane.ico"
  VERBATIM)
# The version resource's numbers: the project's one version (project(corvane VERSION …)),
# read from the repository's CMakeLists.txt where this file is included by another project.
set(_version "${PROJECT_VERSION}")
if(NOT PROJECT_NAME STREQUAL "corvane")
  file(STRINGS ${CORVANE_SOURCE_ROOT}/CMakeLists.txt _project_line REGEX "^project\\(corvane VERSION ")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" _version "${_project_line}")
endif()
string(REPLACE "." ";" _version_parts "${_version}")
list(GET _version_parts 0 _version_major)
list(GET _version_parts 1 _version_minor)
list(GET _version_parts 2 _version_patch)
set(CORVANE_COPYRIGHT "Copyright (C) 2026 corvane" CACHE STRING "The copyright line of the Windows version resource")
set(CORVANE_FILE_DESCRIPTION "Corvane AI 编程环境助手")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/windows_resources/corvane_version.h CONTENT
"#pragma once
// Made by the build from the project's version (cmake/corvane_windows_desktop.cmake).
#define CORVANE_VERSION_MAJOR ${_version_major}
#define CORVANE_VERSION_MINOR ${_version_minor}
#define CORVANE_VERSION_PATCH ${_version_patch}
#define CORVANE_VERSION_TEXT \"${_version}\"
#define CORVANE_FILE_DESCRIPTION \"${CORVANE_FILE_DESCRIPTION}\"
#define CORVANE_COPYRIGHT \"${CORVANE_COPYRIGHT}\"
")
set(_res ${CMAKE_CURRENT_BINARY_DIR}/windows_resources/corvane_res.o)
add_custom_command(OUTPUT ${_res}
  COMMAND ${CMAKE_RC_COMPILER} -O coff -c 65001 -I${CMAKE_CURRENT_BINARY_DIR}/windows_resources -I${_win}/resources
          -i ${_win}/resources/corvane.rc -o ${_res}
  DEPENDS ${_win}/resources/corvane.rc ${_win}/resources/corvane.manifest ${_win}/resources/win_resource_ids.h ${_ico}
          ${CMAKE_CURRENT_BINARY_DIR}/windows_resources/corvane_version.h
  COMMENT "Compiling the Windows resources"
  VERBATIM)
add_custom_target(corvane_windows_resources DEPENDS ${_res})
# Linked into every program that shows the window (the icon group and the manifest).
set(CORVANE_WINDOWS_RESOURCE_OBJECT ${_res})

# ---- The window, tray, dialogs, instance and start-up pieces: no WebView2 needed ----
add_library(corvane_windows_shell STATIC
  ${_win}/win_instance.cpp
  ${_win}/win_window.cpp
  ${_win}/win_tray.cpp
  ${_win}/win_dialogs.cpp
  ${_win}/win_crash_report.cpp
  ${_win}/win_log.cpp
  ${_win}/win_failure.cpp
  ${_win}/win_runtime.cpp
  ${_win}/win_main_queue.cpp)
# The one UTF-8/UTF-16 conversion; where the core carries it too, the linker takes one copy.
target_sources(corvane_windows_shell PRIVATE ${_win}/utf16.cpp)
target_include_directories(corvane_windows_shell PUBLIC ${CORVANE_SOURCE_ROOT}/src ${_win}/resources)
target_compile_definitions(corvane_windows_shell PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(corvane_windows_shell PUBLIC user32 gdi32 shell32 ole32 uuid shcore dwmapi advapi32 dbghelp)
if(COMMAND corvane_shipped_library)
  corvane_shipped_library(corvane_windows_shell)
endif()

# ---- The WebView2 glue: the bridge's engine-free half comes from corvane_core ----
if(CORVANE_WEBVIEW2_DIR AND CORVANE_WINDOWS_CORE)
  add_library(corvane_webview2_sdk INTERFACE)
  # The shim folder first: the SDK's "EventToken.h" is mingw's <eventtoken.h>.
  target_include_directories(corvane_webview2_sdk SYSTEM INTERFACE ${_win}/sdk_shim ${CORVANE_WEBVIEW2_DIR}/include)
  add_library(corvane_windows_webview STATIC ${_win}/win_webview.cpp ${_win}/win_environment.cpp)
  # corvane_core is defined later (src/): the name is resolved when the build is generated.
  target_link_libraries(corvane_windows_webview PUBLIC corvane_windows_shell corvane_webview2_sdk shlwapi corvane_core)
  if(COMMAND corvane_shipped_library)
    corvane_shipped_library(corvane_windows_webview)
  endif()
  set(CORVANE_WEBVIEW2_LOADER ${CORVANE_WEBVIEW2_DIR}/x64/WebView2Loader.dll)
elseif(CORVANE_WEBVIEW2_DIR)
  message(STATUS "The WebView2 glue needs corvane_core (CORVANE_WINDOWS_CORE): skipped")
endif()

# ---- Tests, under Wine ----
# Called where the test libraries are visible (tests/windows.cmake, or the standalone project).
function(corvane_windows_desktop_tests)
  if(NOT TARGET GTest::gtest_main)
    return()
  endif()
  # The window pieces' suites only: the folder also holds the process and file suites.
  file(GLOB _sources CONFIGURE_DEPENDS ${_win_tests}/win_*_test.cpp)
  if(NOT TARGET corvane_windows_webview)
    list(FILTER _sources EXCLUDE REGEX "win_webview_test\\.cpp$")
  endif()
  if(NOT TARGET corvane_windows_desktop)
    list(FILTER _sources EXCLUDE REGEX "win_(desktop|program)_test\\.cpp$")
  endif()
  add_executable(test_platform_windows ${_sources} ${_win_tests}/win_test_support.cpp ${CORVANE_WINDOWS_RESOURCE_OBJECT})
  target_link_libraries(test_platform_windows PRIVATE corvane_windows_shell GTest::gtest_main version)
  target_include_directories(test_platform_windows PRIVATE ${_win_tests})
  if(TARGET corvane_windows_webview)
    target_sources(test_platform_windows PRIVATE ${_win_tests}/fake_webview2.c)
    target_link_libraries(test_platform_windows PRIVATE corvane_windows_webview)
    # The bridge's engine-free half, run on this desktop too.
    target_sources(test_platform_windows PRIVATE ${CORVANE_SOURCE_ROOT}/tests/platform/bridge_calls_test.cpp
      ${CORVANE_SOURCE_ROOT}/tests/platform/bridge_drag_test.cpp)
    # The real loader beside the tests: the start-up check runs it without a runtime.
    add_custom_command(TARGET test_platform_windows POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CORVANE_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:test_platform_windows>)
  endif()
  if(TARGET corvane_windows_desktop)
    # The Desktop against the fake environment, and the real corvane.exe as a second start.
    target_link_libraries(test_platform_windows PRIVATE corvane_windows_desktop)
    add_dependencies(test_platform_windows corvane)
    # Where the program lies, seen from the tests' folder (relative: no path of this checkout in a flag).
    file(RELATIVE_PATH _program ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_BINARY_DIR}/src/corvane.exe)
    target_compile_definitions(test_platform_windows PRIVATE CORVANE_PROGRAM_FROM_TESTS="${_program}")
    # The program carries no OpenSSL either (CNG and Schannel only).
    add_test(NAME windows_corvane_exe_links_no_openssl
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:corvane> -P ${CORVANE_SOURCE_ROOT}/tests/windows_no_openssl.cmake)
    set_tests_properties(windows_corvane_exe_links_no_openssl PROPERTIES LABELS windows)
    # The shipped form: stripped, its debug information beside it (cmake/corvane_shipped.cmake).
    find_program(CORVANE_OBJDUMP NAMES ${CORVANE_MINGW_TRIPLE}-objdump objdump)
    add_test(NAME windows_corvane_exe_is_the_shipped_form
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:corvane> -DOBJDUMP=${CORVANE_OBJDUMP}
              -P ${CORVANE_SOURCE_ROOT}/tests/windows_shipped_program.cmake)
    set_tests_properties(windows_corvane_exe_is_the_shipped_form PROPERTIES LABELS windows)
  endif()
  # Second processes the tests start: the second start of the instance, and a crash.
  add_executable(win_test_peer ${_win_tests}/peer/win_test_peer.cpp)
  target_link_libraries(win_test_peer PRIVATE corvane_windows_shell)
  target_link_options(win_test_peer PRIVATE -municode)
  set_target_properties(win_test_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:test_platform_windows>)
  add_dependencies(test_platform_windows win_test_peer)

  if(COMMAND corvane_windows_gtest)
    # The Windows build's harness (scripts/windows-test.sh): its prefix and kept server. Windows
    # need a graphics driver there too: Wine's null driver, set once in the run's prefix.
    corvane_windows_gtest(test_platform_windows)
    # Wine's desktop process starts with the first window and outlives its test: started here
    # with its output on /dev/null, so it holds no test's output pipe open. An unhandled
    # exception that the crash report passes on reaches no debugger (Wine would start winedbg
    # where Windows Error Reporting ends the process with the exception's code): the AeDebug
    # debugger names no program, so the process ends as on Windows.
    add_test(NAME windows_null_graphics_driver
      COMMAND sh -c "\"$0\" reg add 'HKCU\\Software\\Wine\\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 && \"$0\" reg add 'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug' /v Debugger /d 'corvane-no-debugger.exe %ld %ld' /f </dev/null >/dev/null 2>&1 && \"$0\" \"$1\" desktop </dev/null >/dev/null 2>&1" ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:win_test_peer>)
    set_tests_properties(windows_null_graphics_driver PROPERTIES FIXTURES_SETUP windows_graphics LABELS windows)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/windows_desktop_fixture.cmake)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows_desktop_fixture.cmake
      "foreach(t IN LISTS test_platform_windows_TESTS)\n  set_tests_properties(\${t} PROPERTIES FIXTURES_REQUIRED windows_graphics)\n"
      # The tests that start the real corvane.exe, and the one that holds its instance: one at a time.
      "  if(t MATCHES \"RealProgram|WinProgram\\\\.IgnoresTheTestOnlyEnvironment\")\n"
      "    set_tests_properties(\${t} PROPERTIES RESOURCE_LOCK corvane_program_instance)\n  endif()\n"
      "endforeach()\n")
  elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    # On its own: one Wine prefix for the run, made once, an X server and one kept wineserver.
    set(_prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix)
    add_test(NAME windows_wine_start COMMAND ${_win_tests}/wine_session.sh start ${_prefix})
    add_test(NAME windows_wine_stop COMMAND ${_win_tests}/wine_session.sh stop ${_prefix})
    set_tests_properties(windows_wine_start PROPERTIES FIXTURES_SETUP windows_wine LABELS windows TIMEOUT 300)
    set_tests_properties(windows_wine_stop PROPERTIES FIXTURES_CLEANUP windows_wine LABELS windows)
    add_test(NAME platform_windows COMMAND ${_win_tests}/wine_session.sh run ${_prefix}
      $<TARGET_FILE:test_platform_windows>)
    set_tests_properties(platform_windows PROPERTIES FIXTURES_REQUIRED windows_wine LABELS windows TIMEOUT 300)
  endif()
endfunction()
