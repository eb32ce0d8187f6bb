# The gateway tests stand up local upstream servers with cpp-httplib (PkgConfig::HTTPLIB, found
# in tests/CMakeLists.txt for both builds).
corvane_test_folder(desktop_gateway PkgConfig::HTTPLIB)
