# The gateway tests stand up local upstream servers with cpp-httplib.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
corvane_test_folder(desktop_gateway PkgConfig::HTTPLIB)
