# Front-end tests: Vitest (jsdom) unit tables, and the built pages in Debian's Chromium driven by
# playwright-core against a local server (no address outside 127.0.0.1 is reached).
find_program(NPM_PROGRAM npm)
if(NPM_PROGRAM)
  add_test(NAME web_unit
    COMMAND ${NPM_PROGRAM} run --silent test:unit
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
  set_tests_properties(web_unit PROPERTIES TIMEOUT 600 LABELS web COST 300)

  add_test(NAME web_browser
    COMMAND ${NPM_PROGRAM} run --silent test:browser
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
  # The longest tests start first (COST), so a small machine does not end its run waiting on them.
  set_tests_properties(web_browser PROPERTIES TIMEOUT 1500 LABELS web COST 900
    ENVIRONMENT "CORVANE_WEB_DIST=${PROJECT_SOURCE_DIR}/web/dist")
else()
  message(WARNING "npm not found: the front-end tests are not registered")
endif()
