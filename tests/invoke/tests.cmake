# corvane-invoke itself: its output for answers that carry any bytes.
corvane_test_folder(invoke)
if(TARGET test_invoke)
  add_dependencies(test_invoke corvane-invoke)
  string(APPEND CORVANE_BUILD_PATHS "#define CORVANE_INVOKE_PATH \"$<TARGET_FILE:corvane-invoke>\"\n")
endif()
