#include <unistd.h>

#include <gtest/gtest.h>

#include "support/accounts.h"

namespace corvane::testing {

namespace {
constexpr uid_t kOther = 65534;  // nobody
}

bool can_give_files_away() { return ::geteuid() == 0; }

void give_to_another_account(const std::filesystem::path& path) {
  EXPECT_EQ(::lchown(path.c_str(), kOther, static_cast<gid_t>(-1)), 0) << path;
}

}  // namespace corvane::testing
