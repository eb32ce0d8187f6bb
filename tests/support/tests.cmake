# The stand-in program that tests copy under the names of outside programs
# (support/standin.h), and its path for the test support library.
add_executable(corvane-standin ${CMAKE_CURRENT_LIST_DIR}/standin/standin.cpp)
target_link_libraries(corvane-standin PRIVATE nlohmann_json::nlohmann_json)
# Small and quick to copy: tests place many copies.
target_compile_options(corvane-standin PRIVATE -O2 -g0)
add_dependencies(corvane_test_support corvane-standin)
string(APPEND CORVANE_BUILD_PATHS "#define CORVANE_STANDIN_PATH \"$<TARGET_FILE:corvane-standin>\"\n")
