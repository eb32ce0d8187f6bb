# The GTK layer's own unit tests (single-instance fallback, transport rules) need no display
# but link the GTK library, so they exist only in a GUI build.
if(TARGET corvane_gtk)
  corvane_test_folder(platform corvane_gtk)
  # A program that starts as the real one does, under its supervising parent.
  add_executable(corvane-supervised-standin ${CMAKE_CURRENT_LIST_DIR}/supervised_standin.cpp)
  target_link_libraries(corvane-supervised-standin PRIVATE corvane_gtk)
  add_dependencies(test_platform corvane-supervised-standin)
  target_compile_definitions(test_platform PRIVATE
    CORVANE_SUPERVISED_STANDIN="$<TARGET_FILE:corvane-supervised-standin>")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # The seam's Windows forms against the system under Wine: files, folders, mutexes, the
  # environment, error texts, digests and random bytes. The pure rules and the process and
  # socket forms have suites of their own (tests/windows.cmake); the page bridge runs on
  # JavaScriptCore, here only; os_files_test.cpp holds the POSIX owner and mode rules and
  # windows/os_files_windows_test.cpp their Windows form; windows/long_path_roads_test.cpp the
  # form the deep tools' trees reach the system in.
  add_executable(test_platform
    ${CMAKE_CURRENT_LIST_DIR}/crypto_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/os_files_windows_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/os_windows_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/long_path_roads_test.cpp)
  target_link_libraries(test_platform PRIVATE corvane_test_support GTest::gtest_main)
  corvane_windows_gtest(test_platform)
else()
  add_custom_target(test_platform)
endif()
