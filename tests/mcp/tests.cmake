# The MCP servers: the connection check's scripts, bundled once by the build on this machine's
# Node.js 22 (esbuild runs here, never under Wine), for the tests that run the real check script.
set(_bundles ${CMAKE_CURRENT_BINARY_DIR}/mcp-check-bundles)
set(_bundler ${CMAKE_CURRENT_LIST_DIR}/fixtures/bundle.mjs)
set(_payloads ${PROJECT_SOURCE_DIR}/payloads)
file(GLOB _bundled CONFIGURE_DEPENDS ${_payloads}/shared/*.js ${_payloads}/corvane-video/src/*.js)
add_custom_command(OUTPUT ${_bundles}/check.mjs ${_bundles}/index.js
  COMMAND ${CORVANE_NODE} ${_bundler} ${_payloads} ${_payloads}/corvane-video/scripts/check-connection ${_bundles}/check.mjs
  COMMAND ${CORVANE_NODE} ${_bundler} ${_payloads} ${CMAKE_CURRENT_LIST_DIR}/fixtures/video_server.mjs ${_bundles}/index.js
  DEPENDS ${_bundler} ${CMAKE_CURRENT_LIST_DIR}/fixtures/video_server.mjs ${_payloads}/corvane-video/scripts/check-connection
          ${_bundled} ${_payloads}/package-lock.json
  COMMENT "Bundling the video MCP check scripts for the tests" VERBATIM)
add_custom_target(corvane_mcp_check_bundles DEPENDS ${_bundles}/check.mjs ${_bundles}/index.js)
string(APPEND CORVANE_BUILD_PATHS "#define CORVANE_MCP_CHECK_BUNDLES \"${_bundles}\"\n")
corvane_test_folder(mcp)
add_dependencies(test_mcp corvane_mcp_check_bundles)
# The end-to-end tests save their entries through the real corvane-invoke.
add_dependencies(test_mcp corvane-invoke)
string(APPEND CORVANE_BUILD_PATHS "#define CORVANE_MCP_INVOKE \"$<TARGET_FILE:corvane-invoke>\"\n")
