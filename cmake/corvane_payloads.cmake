# The MCP server packages: payloads/build.mjs bundles both servers on Node.js 22 and writes the
# zips, their manifests and the C++ source that embeds them into corvane_core.
set(CORVANE_IMAGE_BASE_URL "https://${CORVANE_RELAY_HOST}/v1" CACHE STRING
  "Default API base URL of the image MCP server")
set(CORVANE_STORAGE_HOST "corvane-1250000000.cos.ap-guangzhou.myqcloud.com" CACHE STRING
  "Object-storage host of the video MCP package's download address")
# Digests of the packages the program downloads from that host: 64 hexadecimal digits each,
# given with the packages they belong to. Empty: not configured, and the program refuses that
# download before making any request.
set(CORVANE_SKILLS_ARCHIVE_SHA256 "" CACHE STRING "SHA-256 of the built-in Skills archive (skills.zip)")
set(CORVANE_DESKTOP_PACKAGE_SHA256 "" CACHE STRING "SHA-256 of the built-in Claude Desktop package (Claude.msix)")
set(CORVANE_DESKTOP_TEST_PACKAGE_SHA256 "" CACHE STRING
  "SHA-256 of the test build's Claude Desktop package (Claude-2.31226.1.0.msix)")
foreach(digest CORVANE_SKILLS_ARCHIVE_SHA256 CORVANE_DESKTOP_PACKAGE_SHA256 CORVANE_DESKTOP_TEST_PACKAGE_SHA256)
  if(NOT "${${digest}}" STREQUAL "" AND NOT "${${digest}}" MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "${digest} must be 64 hexadecimal digits or empty")
  endif()
  string(LENGTH "${${digest}}" digest_length)
  if(NOT digest_length EQUAL 0 AND NOT digest_length EQUAL 64)
    message(FATAL_ERROR "${digest} must be 64 hexadecimal digits or empty")
  endif()
endforeach()
set(PAYLOADS_DIR ${PROJECT_SOURCE_DIR}/payloads)
set(PAYLOADS_OUT ${PROJECT_BINARY_DIR}/payloads)
file(GLOB_RECURSE PAYLOAD_SOURCES CONFIGURE_DEPENDS
  ${PAYLOADS_DIR}/corvane-*/src/*.js ${PAYLOADS_DIR}/shared/*.js ${PAYLOADS_DIR}/corvane-*/scripts/* ${PAYLOADS_DIR}/corvane-*/fixtures/*)
set(PAYLOAD_CPP ${PAYLOADS_OUT}/embedded_packages.cpp)
add_custom_command(OUTPUT ${PAYLOAD_CPP} ${PAYLOADS_OUT}/corvane-image.zip ${PAYLOADS_OUT}/corvane-image.json
          ${PAYLOADS_OUT}/corvane-video.zip ${PAYLOADS_OUT}/corvane-video.json
  COMMAND ${CORVANE_NODE} ${PAYLOADS_DIR}/build.mjs --out ${PAYLOADS_OUT}
          --image-base-url ${CORVANE_IMAGE_BASE_URL} --relay-host ${CORVANE_RELAY_HOST}
          --storage-host ${CORVANE_STORAGE_HOST} --cpp ${PAYLOAD_CPP}
  DEPENDS ${PAYLOAD_SOURCES} ${PAYLOADS_DIR}/build.mjs ${PAYLOADS_DIR}/zip.mjs ${PAYLOADS_DIR}/package-lock.json
  COMMENT "Building the MCP server packages"
  VERBATIM)
target_sources(corvane_core PRIVATE ${PAYLOAD_CPP})
target_compile_definitions(corvane_core PUBLIC CORVANE_IMAGE_BASE_URL="${CORVANE_IMAGE_BASE_URL}"
  CORVANE_STORAGE_HOST="${CORVANE_STORAGE_HOST}" CORVANE_SKILLS_ARCHIVE_SHA256="${CORVANE_SKILLS_ARCHIVE_SHA256}"
  CORVANE_DESKTOP_PACKAGE_SHA256="${CORVANE_DESKTOP_PACKAGE_SHA256}"
  CORVANE_DESKTOP_TEST_PACKAGE_SHA256="${CORVANE_DESKTOP_TEST_PACKAGE_SHA256}")
