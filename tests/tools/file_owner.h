#pragma once
// Files of another account, for the rules that refuse what another account could change.
#include <filesystem>

namespace corvane::tools::test {

// Gives `path` to another account (here the unprivileged "nobody", 65534), or back to this
// one. False where the system cannot: Windows keeps owners in access lists, which Wine does
// not hold.
bool give_to_other_account(const std::filesystem::path& path);
bool take_back(const std::filesystem::path& path);

}  // namespace corvane::tools::test
