# corvane-invoke itself: its output for answers that carry any bytes.
corvane_test_folder(invoke)
if(TARGET test_invoke)
  add_dependencies(test_invoke corvane-invoke)
  target_compile_definitions(test_invoke PRIVATE CORVANE_INVOKE_PATH="$<TARGET_FILE:corvane-invoke>")
endif()
