# The Windows installer under Wine (ctest label `windows`): the product's setup from the build
# (cmake/corvane_installer.cmake) and a next version of it, whose corvane.exe is a stand-in
# that records its start (with the test tool corvane-invoke.exe, which only it carries). The
# tests install into the run's Wine prefix and share its installed copy and registry entry, so
# they run one at a time.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND CORVANE_MAKENSIS)
  set(CORVANE_NEXT_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.")
  math(EXPR _next_patch "${PROJECT_VERSION_PATCH} + 1")
  string(APPEND CORVANE_NEXT_VERSION "${_next_patch}")
  set(_next_setup ${PROJECT_BINARY_DIR}/installer_fixtures/Corvane-Setup-${CORVANE_NEXT_VERSION}.exe)
  corvane_windows_installer(corvane_next_installer VERSION ${CORVANE_NEXT_VERSION} OUTPUT ${_next_setup}
    FILES $<TARGET_FILE:corvane-standin> $<TARGET_FILE:corvane-invoke>
    NAMES corvane.exe corvane-invoke.exe
    DEPENDS corvane-standin corvane-invoke)

  add_executable(test_installer ${CMAKE_CURRENT_LIST_DIR}/installer_test.cpp)
  target_link_libraries(test_installer PRIVATE corvane_test_support GTest::gtest_main)
  add_dependencies(test_installer corvane_installer corvane_next_installer)
  gtest_discover_tests(test_installer DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600 LABELS windows RESOURCE_LOCK corvane_installed_copy
    ENVIRONMENT "CORVANE_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}")
  string(APPEND CORVANE_BUILD_PATHS
    "#define CORVANE_SETUP_PATH \"${CORVANE_INSTALLER_OUTPUT}\"\n"
    "#define CORVANE_NEXT_SETUP_PATH \"${_next_setup}\"\n"
    "#define CORVANE_NEXT_VERSION \"${CORVANE_NEXT_VERSION}\"\n"
    "#define CORVANE_PROJECT_VERSION \"${PROJECT_VERSION}\"\n")
  # The release's signing step (scripts/sign.sh) on a copy of the product's installer.
  add_test(NAME windows_release_signing
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/signing_test.sh ${CORVANE_SIGN_SCRIPT} ${CORVANE_INSTALLER_OUTPUT}
            ${CMAKE_CURRENT_BINARY_DIR}/signing_test)
  set_tests_properties(windows_release_signing PROPERTIES LABELS windows)
  if(TARGET corvane)
    # The program the product's installer ships, as built and tested.
    string(APPEND CORVANE_BUILD_PATHS "#define CORVANE_SHIPPED_PROGRAM_PATH \"$<TARGET_FILE:corvane>\"\n")
  endif()
endif()
