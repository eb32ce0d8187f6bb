#pragma once
// Entries of another account, for tests of the rules about them. Only where this process may
// give a file away: as root here; never on Windows, where an ordinary account cannot and Wine
// keeps no owners. One form per system (accounts/posix.cpp, accounts/windows.cpp).
#include <filesystem>

namespace corvane::testing {

bool can_give_files_away();
// Makes the entry itself (a link is not followed) belong to another account ("nobody");
// a failure fails the test.
void give_to_another_account(const std::filesystem::path& path);

}  // namespace corvane::testing
