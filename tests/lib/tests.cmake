# test_lib. deep_json_test.cpp drives the gateway and the relay through the helpers of the
# desktop_gateway and models suites: the Windows build takes it once those helpers build for
# Windows (while they call POSIX sockets, it is left out there and the rest of test_lib runs).
set(_lib_socket_helpers ${CMAKE_CURRENT_LIST_DIR}/../desktop_gateway/gateway_test_support.h
  ${CMAKE_CURRENT_LIST_DIR}/../models/relay_fixture.h)
set(_lib_posix_helpers FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_lib_socket_helpers})
  foreach(helper IN LISTS _lib_socket_helpers)
    file(READ ${helper} _text)
    if(_text MATCHES "<sys/socket.h>")
      set(_lib_posix_helpers TRUE)
    endif()
  endforeach()
endif()
if(_lib_posix_helpers)
  file(GLOB _lib_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  list(FILTER _lib_tests EXCLUDE REGEX "/deep_json_test\\.cpp$")
  add_executable(test_lib ${_lib_tests})
  target_link_libraries(test_lib PRIVATE corvane_test_support GTest::gtest_main)
  corvane_windows_gtest(test_lib)
else()
  corvane_test_folder(lib)
endif()

# No narrow text made into a path above the platform seam (scripts/check-path-joins.sh): a
# source check, run on the Linux build's compile commands; the Windows build shares the sources.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  add_test(NAME lib_no_narrow_text_paths COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-path-joins.sh ${PROJECT_BINARY_DIR})
  # Its cold parse is minutes of CPU: it starts among the first (COST) so it is not the run's tail.
  set_tests_properties(lib_no_narrow_text_paths PROPERTIES LABELS lint TIMEOUT 1500 COST 1000)
endif()
