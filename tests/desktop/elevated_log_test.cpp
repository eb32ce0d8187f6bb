#include "desktop/elevated_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_env.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;

TEST(ElevatedLog, FreshPrivateFolderWithTheFileMadeFirst) {
  testing::TempEnv env;
  auto a = create_elevated_log("corvane-claude-uninstall-7.log");
  auto b = create_elevated_log("corvane-claude-uninstall-7.log");
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_NE(a->folder, b->folder);
  EXPECT_EQ(a->folder.parent_path(), env.tmp());
  const std::string name = a->folder.filename().string();
  EXPECT_EQ(name.rfind("corvane-claude-", 0), 0u);
  EXPECT_EQ(name.size(), std::string("corvane-claude-").size() + 32);
  EXPECT_EQ(a->file, a->folder / "corvane-claude-uninstall-7.log");
  struct stat st {};
  ASSERT_EQ(::lstat(a->folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_regular_file(a->file));
  EXPECT_EQ(read_elevated_log(*a), "");

  testing::write_file(a->file, "Remove-AppxPackage : \xff failed");
  EXPECT_EQ(read_elevated_log(*a), "Remove-AppxPackage : \xEF\xBF\xBD failed");
  remove_elevated_log(*a);
  EXPECT_FALSE(fs::exists(a->folder));
  remove_elevated_log(*b);
}

TEST(ElevatedLog, ALinkInPlaceOfTheLogIsNotRead) {
  testing::TempEnv env;
  auto log = create_elevated_log("x.log");
  ASSERT_TRUE(log);
  const fs::path secret = env.root() / "secret.txt";
  testing::write_file(secret, "not yours");
  fs::remove(log->file);
  fs::create_symlink(secret, log->file);
  EXPECT_EQ(read_elevated_log(*log), "");
  fs::remove(log->file);
  fs::create_directory(log->file);
  EXPECT_EQ(read_elevated_log(*log), "");
  remove_elevated_log(*log);
  // Removing the folder never follows the link to the file it named.
  EXPECT_TRUE(fs::exists(secret));
}

}  // namespace
}  // namespace corvane
