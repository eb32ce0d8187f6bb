# Companion tools: CC Switch's fixture databases are made and read with the tests' Node.js 22
# (support/test_node.h) and its node:sqlite, so no SQLite library is linked.
corvane_test_folder(companions)
