# The real alert window on an X display: a GTK build only, run under a private D-Bus and an X server of its own.
# (The folder's headless tests are picked up by the common loop in tests/CMakeLists.txt.)
if(TARGET corvane_gtk AND TARGET corvane_web_assets)
  pkg_check_modules(ALERT_X11 REQUIRED IMPORTED_TARGET x11 xtst xrandr)
  add_executable(test_desktop_background_gui ${CMAKE_CURRENT_LIST_DIR}/gui/alert_window_gui_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gui/x_probe.cpp)
  target_link_libraries(test_desktop_background_gui PRIVATE
    corvane_test_support corvane_gtk corvane_web_assets PkgConfig::ALERT_X11 GTest::gtest_main)
  add_test(NAME desktop_background_alert_window
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/e2e/lib/x_session.sh -screen 0 1600x1000x24 -noreset --
            dbus-run-session -- $<TARGET_FILE:test_desktop_background_gui> --gtest_filter=AlertWindowOnX.*)
  # The program's loop ends the process: one test binary run per test.
  add_test(NAME desktop_background_tray_of_a_test_build
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/e2e/lib/x_session.sh -screen 0 1600x1000x24 -noreset --
            dbus-run-session -- $<TARGET_FILE:test_desktop_background_gui> --gtest_filter=TrayOnX.*)
  # Two monitors side by side need Xorg's dummy driver (see two_monitors.sh).
  add_test(NAME desktop_background_alert_two_monitors
    COMMAND dbus-run-session -- ${CMAKE_CURRENT_LIST_DIR}/gui/two_monitors.sh
            $<TARGET_FILE:test_desktop_background_gui> --gtest_filter=AlertWindowOnTwoMonitors.*)
  set_tests_properties(desktop_background_alert_window desktop_background_tray_of_a_test_build
    desktop_background_alert_two_monitors PROPERTIES TIMEOUT 600
    # Outside requests (the page's update check) go to a closed port on 127.0.0.1.
    ENVIRONMENT "CORVANE_E2E_TRAY=$<TARGET_FILE:corvane-e2e-tray>;CORVANE_NO_WEB_FONTS=1;http_proxy=http://127.0.0.1:9;https_proxy=http://127.0.0.1:9;HTTP_PROXY=http://127.0.0.1:9;HTTPS_PROXY=http://127.0.0.1:9;all_proxy=http://127.0.0.1:9;ALL_PROXY=http://127.0.0.1:9;no_proxy=127.0.0.1,localhost,::1;NO_PROXY=127.0.0.1,localhost,::1")
endif()
