# Companion tools: CC Switch's fixture databases are made with SQLite (tests only).
find_package(SQLite3 REQUIRED)
corvane_test_folder(companions SQLite::SQLite3)
