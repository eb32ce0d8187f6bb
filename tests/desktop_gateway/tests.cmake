# The gateway tests stand up local upstream servers with cpp-httplib (PkgConfig::HTTPLIB, found
# in tests/CMakeLists.txt for both builds).
corvane_test_folder(desktop_gateway PkgConfig::HTTPLIB)
# The process figures of the load tests (descriptor limit, peak resident size), one form per build.
if(WIN32)
  target_sources(test_desktop_gateway PRIVATE ${CMAKE_CURRENT_LIST_DIR}/os/process_figures_windows.cpp)
  target_link_libraries(test_desktop_gateway PRIVATE psapi)
else()
  target_sources(test_desktop_gateway PRIVATE ${CMAKE_CURRENT_LIST_DIR}/os/process_figures_posix.cpp)
endif()
# The official Anthropic SDK (tests/desktop_gateway/sdk, installed by scripts/setup.sh) against
# the real program's gateway: corvane-invoke here, corvane-invoke.exe under Wine in the Windows
# build with the SDK on this machine's Node, over loopback.
set(_sdk_test ${CMAKE_CURRENT_LIST_DIR}/sdk/gateway_sdk_test.mjs)
if(WIN32)
  add_test(NAME desktop_gateway_anthropic_sdk
    COMMAND ${CORVANE_NODE} ${_sdk_test} --wine ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:corvane-invoke>)
  set_tests_properties(desktop_gateway_anthropic_sdk PROPERTIES LABELS windows TIMEOUT 180)
else()
  add_test(NAME desktop_gateway_anthropic_sdk COMMAND ${CORVANE_NODE} ${_sdk_test} $<TARGET_FILE:corvane-invoke>)
  set_tests_properties(desktop_gateway_anthropic_sdk PROPERTIES TIMEOUT 180)
endif()
