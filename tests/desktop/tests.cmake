corvane_test_folder(desktop)
# The holder of a named mutex ("another task is running"), one form per build.
if(WIN32)
  target_sources(test_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/os/named_mutex_holder_windows.cpp)
else()
  target_sources(test_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/os/named_mutex_holder_posix.cpp)
endif()
