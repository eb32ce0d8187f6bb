#pragma once
// Where the system protects data for the user (DPAPI on Windows), credentials are stored in its
// protected form and no key file is made: tests of what a damaged key file does skip there.
#include <gtest/gtest.h>

#include "platform/crypto.h"

namespace corvane::testing {

inline constexpr const char* kSystemProtectsCredentials =
    "the system protects the credentials for the user here (DPAPI): the key file only reads values of the older form";

}  // namespace corvane::testing

#define CORVANE_SKIP_WHERE_THE_SYSTEM_PROTECTS_CREDENTIALS()   \
  if (::corvane::platform::user_protection_available()) \
  GTEST_SKIP() << ::corvane::testing::kSystemProtectsCredentials
