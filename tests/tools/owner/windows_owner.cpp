#include "tools/file_owner.h"

namespace corvane::tools::test {

// An owner is part of a file's access list, which Wine maps to mode bits and loses.
bool give_to_other_account(const std::filesystem::path&) { return false; }

bool take_back(const std::filesystem::path&) { return false; }

}  // namespace corvane::tools::test
