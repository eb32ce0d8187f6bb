# The MCP server packages: payloads/build.mjs bundles both servers on Node.js 22 and writes the
# zips, their manifests and the C++ source that embeds them into corvane_core.
set(CORVANE_IMAGE_BASE_URL "https://${CORVANE_RELAY_HOST}/v1" CACHE STRING
  "Default API base URL of the image MCP server")
set(CORVANE_STORAGE_HOST "corvane-1250000000.cos.ap-guangzhou.myqcloud.com" CACHE STRING
  "Object-storage host of the video MCP package's download address")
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
  CORVANE_STORAGE_HOST="${CORVANE_STORAGE_HOST}")
