#pragma once
// Whether the system finds the user's folders when the variables that name them are unset.
// Here it does not (no USERPROFILE, HOME or XDG_* means no folder); Windows always does, from
// its known folders (FOLDERID_Profile, FOLDERID_RoamingAppData, …). Tests of the program
// without such a folder skip where the system finds one anyway, with `kSystemFindsUserFolders`,
// before the program could touch the real one.
#include <gtest/gtest.h>

#include "platform/os.h"

namespace corvane::testing {

bool finds_user_folder_without_variables(platform::KnownFolder folder);
inline constexpr const char* kSystemFindsUserFolders =
    "this system finds the user's folders without the variables that name them (Windows' known folders), so "
    "the program cannot be without one";

}  // namespace corvane::testing

// Stops the test (skipped, with the reason) where the system finds `folder` on its own.
#define CORVANE_SKIP_WITH_SYSTEM_USER_FOLDER(folder)                                                  \
  if (::corvane::testing::finds_user_folder_without_variables(::corvane::platform::KnownFolder::folder)) \
  GTEST_SKIP() << ::corvane::testing::kSystemFindsUserFolders
