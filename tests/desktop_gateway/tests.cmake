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
