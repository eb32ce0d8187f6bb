# A running Windows program that records the settings-change broadcast, for the user Path
# tests; the Linux build has none (its Path changes go through the PowerShell stand-in).
if(WIN32)
  add_executable(corvane-setting-change-listener ${CMAKE_CURRENT_LIST_DIR}/windows/setting_change_listener.cpp)
  target_link_libraries(corvane-setting-change-listener PRIVATE shell32 user32)
  add_dependencies(corvane_test_support corvane-setting-change-listener)
  string(APPEND CORVANE_BUILD_PATHS
    "#define CORVANE_SETTING_CHANGE_LISTENER \"$<TARGET_FILE:corvane-setting-change-listener>\"\n")
else()
  string(APPEND CORVANE_BUILD_PATHS "#define CORVANE_SETTING_CHANGE_LISTENER \"\"\n")
endif()
