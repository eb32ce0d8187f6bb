# The raw ZIP writer of the hostile package fixtures (support/zip_writer.h) deflates with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(corvane_test_support PUBLIC ZLIB::ZLIB)
