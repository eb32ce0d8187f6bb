# End-to-end tests: the real program on a virtual display (Xvfb) with its own session bus.
# Each test runs in a network namespace of its own where the machine allows it
# (scripts/own-network.sh: only a loopback, whose ports no other test can take), and its Node script
# under lib/x_session.sh (an X server of its own, on a display
# number the server picks itself, and a home for the session's services) and dbus-run-session
# (a session bus of its own);
# WebKitWebDriver drives the window where a test needs the page itself.
if(TARGET corvane)
  pkg_check_modules(E2E_X11 REQUIRED IMPORTED_TARGET x11 xtst)
  add_executable(corvane-e2e-x-window ${CMAKE_CURRENT_LIST_DIR}/x_window.cpp)
  target_link_libraries(corvane-e2e-x-window PRIVATE PkgConfig::E2E_X11)
  # A GTK window that drags files onto the program, for the native drop tests.
  pkg_check_modules(E2E_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  add_executable(corvane-e2e-drag-source ${CMAKE_CURRENT_LIST_DIR}/drag_source.cpp)
  target_link_libraries(corvane-e2e-drag-source PRIVATE PkgConfig::E2E_GTK)
  # The desktop panel's side of the tray on the session bus.
  pkg_check_modules(E2E_GIO REQUIRED IMPORTED_TARGET gio-2.0)
  add_executable(corvane-e2e-tray ${CMAKE_CURRENT_LIST_DIR}/tray_bus.cpp)
  target_link_libraries(corvane-e2e-tray PRIVATE PkgConfig::E2E_GIO)

  find_program(NODE_PROGRAM node REQUIRED)
  # name | script + arguments (a third field, the display number rows once carried, is not used)
  set(CORVANE_E2E_TESTS
    "e2e_window_lifecycle_bus|window_lifecycle_test.mjs bus"
    "e2e_window_lifecycle_no_bus|window_lifecycle_test.mjs no-bus"
    "e2e_startup_failures|startup_failures_test.mjs"
    "e2e_webdriver_page|webdriver_page_test.mjs"
    "e2e_shell_navigation|shell_navigation_test.mjs"
    "e2e_guide_tutorial|guide_tutorial_test.mjs"
    "e2e_frame_isolation|frame_isolation_test.mjs"
    "e2e_context_menu|context_menu_test.mjs"
    "e2e_admin_console|admin_console_test.mjs"
    "e2e_install_page|install_page_test.mjs"
    "e2e_self_update|self_update_test.mjs"
    "e2e_models_home|models_home_test.mjs"
    "e2e_desktop_install_progress|desktop_install_progress_test.mjs"
    "e2e_localization_confirm|localization_confirm_test.mjs"
    "e2e_tray_menu|tray_menu_test.mjs"
    "e2e_skills|skills_test.mjs"
    "e2e_mcp_screen|mcp_screen_test.mjs"
    "e2e_repair_screen|repair_screen_test.mjs"
    "e2e_library_screen|library_screen_test.mjs"
    "e2e_layout_edges|layout_edges_test.mjs"
    "e2e_network_failures|network_failures_test.mjs"
    "e2e_page_storage|page_storage_test.mjs"
    "e2e_bridge_stress|bridge_stress_test.mjs stress"
    "e2e_bridge_collector|bridge_stress_test.mjs collector"
    "e2e_page_crash|page_crash_test.mjs"
    "e2e_page_crash_early|page_crash_test.mjs early"
    "e2e_provider_editor_keys|provider_editor_keys_test.mjs"
    "e2e_tutorial_room|tutorial_room_test.mjs"
    "e2e_driven_page_end|driven_page_end_test.mjs"
    # new tests above this line
  )
  foreach(entry IN LISTS CORVANE_E2E_TESTS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 command)
    separate_arguments(command UNIX_COMMAND "${command}")
    list(GET command 0 script)
    list(REMOVE_AT command 0)
    add_test(NAME ${name}
      COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/own-network.sh
              sh ${CMAKE_CURRENT_LIST_DIR}/lib/x_session.sh -screen 0 1600x1000x24 -noreset --
              dbus-run-session -- ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/${script} ${command})
    # A window test is a whole desktop (X server, bus, WebKit's processes, WebDriver): each
    # counts as two of ctest's job slots, so a small machine does not starve the dialogs. Its
    # own waits stretch with the machine's load (lib/harness.mjs), so its limit leaves room.
    set_tests_properties(${name} PROPERTIES
      TIMEOUT 480
      PROCESSORS 2
      LABELS e2e
      ENVIRONMENT "CORVANE_BIN=$<TARGET_FILE:corvane>;CORVANE_STANDIN=$<TARGET_FILE:corvane-standin>;CORVANE_X_WINDOW=$<TARGET_FILE:corvane-e2e-x-window>;CORVANE_E2E_TRAY=$<TARGET_FILE:corvane-e2e-tray>")
  endforeach()
  # The harness's own rules (no window, no display).
  add_test(NAME e2e_harness COMMAND ${NODE_PROGRAM} ${CMAKE_CURRENT_LIST_DIR}/harness_test.mjs)
  set_tests_properties(e2e_harness PROPERTIES TIMEOUT 120 LABELS e2e)
  # Thousands of calls on a loaded machine, or the collector after every few allocations.
  set_tests_properties(e2e_bridge_stress e2e_bridge_collector PROPERTIES TIMEOUT 900)
  set_property(TEST e2e_skills APPEND PROPERTY ENVIRONMENT "CORVANE_DRAG_SOURCE=$<TARGET_FILE:corvane-e2e-drag-source>")
endif()
