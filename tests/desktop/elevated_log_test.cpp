#include "desktop/elevated_log.h"

#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"
#include "platform/files.h"
#include "platform/os.h"
#include "support/file_mode.h"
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
  const std::string name = path_utf8(a->folder.filename());
  EXPECT_EQ(name.rfind("corvane-claude-", 0), 0u);
  EXPECT_EQ(name.size(), std::string("corvane-claude-").size() + 32);
  EXPECT_EQ(a->file, a->folder / "corvane-claude-uninstall-7.log");
  std::error_code ec;
  const platform::FileInfo folder = platform::entry_info(a->folder, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(folder.folder);
  EXPECT_FALSE(folder.link);
  // Wine keeps no access lists (it reads back mode bits of its own): the owner-only rule is
  // checked where the system keeps it.
  if (!platform::is_windows()) EXPECT_EQ(folder.permissions & 0777, 0700u);
  EXPECT_TRUE(fs::is_regular_file(a->file));
  EXPECT_EQ(read_elevated_log(*a), "");

  testing::write_file(a->file, "Remove-AppxPackage : \xff failed");
  EXPECT_EQ(read_elevated_log(*a), "Remove-AppxPackage : \xEF\xBF\xBD failed");
  remove_elevated_log(*a);
  EXPECT_FALSE(fs::exists(a->folder));
  remove_elevated_log(*b);
}

TEST(ElevatedLog, ALinkInPlaceOfTheLogIsNotRead) {
  if (!testing::makes_symbolic_links()) GTEST_SKIP() << testing::kNoSymbolicLinks;
  testing::TempEnv env;
  auto log = create_elevated_log("x.log");
  ASSERT_TRUE(log);
  const fs::path secret = env.root() / "secret.txt";
  testing::write_file(secret, "not yours");
  fs::remove(log->file);
  fs::create_symlink(secret, log->file);
  EXPECT_EQ(read_elevated_log(*log), "");
  remove_elevated_log(*log);
  // Removing the folder never follows the link to the file it named.
  EXPECT_TRUE(fs::exists(secret));
}

TEST(ElevatedLog, AFolderInPlaceOfTheLogIsNotRead) {
  testing::TempEnv env;
  auto log = create_elevated_log("x.log");
  ASSERT_TRUE(log);
  fs::remove(log->file);
  fs::create_directory(log->file);
  EXPECT_EQ(read_elevated_log(*log), "");
  remove_elevated_log(*log);
  EXPECT_FALSE(fs::exists(log->folder));
}

}  // namespace
}  // namespace corvane
