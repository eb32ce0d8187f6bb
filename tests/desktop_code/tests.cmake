# The real decode bound writes about 2 GiB: its own binary, outside the default run
# (ctest -C large -L large).
add_executable(test_desktop_code_large ${CMAKE_CURRENT_LIST_DIR}/large/decode_limit_test.cpp)
target_link_libraries(test_desktop_code_large PRIVATE corvane_test_support GTest::gtest_main)
add_test(NAME desktop_code_large COMMAND test_desktop_code_large CONFIGURATIONS large)
set_tests_properties(desktop_code_large PROPERTIES LABELS large TIMEOUT 1800)
