#include "support/file_mode.h"

namespace corvane::testing {

// An ordinary Windows account cannot give a file to another account, and Wine keeps no owners.
bool gives_other_owners() { return false; }

bool give_to_another_account(const std::filesystem::path&, bool) { return false; }

bool take_back_from_another_account(const std::filesystem::path&) { return false; }

}  // namespace corvane::testing
