#include <gtest/gtest.h>

#include "platform/os.h"
#include "support/temp_env.h"

namespace corvane::platform {
namespace {

// Per-user installs go to the user's program folder: LocalAppData\Programs by default, and
// wherever LocalAppData points.
TEST(KnownFolders, UserProgramFilesLiesInLocalAppData) {
  testing::TempEnv env;
  const auto programs = known_folder(KnownFolder::UserProgramFiles);
  ASSERT_TRUE(programs.has_value());
  EXPECT_EQ(*programs, env.localappdata() / "Programs");
  EXPECT_TRUE(programs->is_absolute());
}

}  // namespace
}  // namespace corvane::platform
