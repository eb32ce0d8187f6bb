# test_context runs on a small table generated at build time from fixture_dist/ (through
# the same embedder as the program), and drives the embedder itself on broken copies.
set(CONTEXT_FIXTURE_DIST ${CMAKE_CURRENT_LIST_DIR}/fixture_dist)
file(GLOB_RECURSE CONTEXT_FIXTURE_FILES CONFIGURE_DEPENDS ${CONTEXT_FIXTURE_DIST}/*)
corvane_embed_table(corvane_fixture_assets ${CONTEXT_FIXTURE_DIST}
  FLAGS --check-shape DEPENDS ${CONTEXT_FIXTURE_FILES})

corvane_test_folder(context corvane_fixture_assets)
target_sources(test_context PRIVATE
  ${PROJECT_SOURCE_DIR}/src/context/embed/dist_files.cpp
  ${PROJECT_SOURCE_DIR}/src/context/embed/dist_shape.cpp
  ${PROJECT_SOURCE_DIR}/src/context/embed/table_writer.cpp)
string(APPEND CORVANE_BUILD_PATHS "#define CORVANE_EMBED_TOOL \"$<TARGET_FILE:corvane-embed-assets>\"\n"
  "#define CORVANE_FIXTURE_DIST \"${CONTEXT_FIXTURE_DIST}\"\n")
add_dependencies(test_context corvane-embed-assets)
