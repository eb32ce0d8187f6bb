#include <gtest/gtest.h>

#include "support/accounts.h"

namespace corvane::testing {

bool can_give_files_away() { return false; }

void give_to_another_account(const std::filesystem::path&) {
  ADD_FAILURE() << "an ordinary Windows account cannot give a file to another account";
}

}  // namespace corvane::testing
