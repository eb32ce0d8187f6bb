# The MCP servers' own suites (node --test), run on the project's Node.js 22.
foreach(server corvane-image corvane-video)
  file(GLOB suites CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/payloads/${server}/test/*.test.mjs)
  if(suites)
    add_test(NAME payloads.${server} COMMAND ${CORVANE_NODE} --test --test-concurrency=1 ${suites}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/payloads/${server})
    set_tests_properties(payloads.${server} PROPERTIES TIMEOUT 900 LABELS payloads
      ENVIRONMENT "CORVANE_NODE=${CORVANE_NODE}")
  endif()
endforeach()
