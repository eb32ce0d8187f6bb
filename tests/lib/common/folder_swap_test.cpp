#include "lib/common/folder_swap.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "support/file_mode.h"

namespace corvane::testing {
namespace {
namespace fs = std::filesystem;

class FolderSwapTest : public CommonTest {};

// The swap replaces the old copy and removes it; a failed rename reads as the system's own
// error (std::filesystem's rename on Windows called every failure but "access denied" EIO,
// "Input/output error (os error 5)").
TEST_F(FolderSwapTest, SwapsAndTellsTheSystemsOwnError) {
  const fs::path staging = env_.root() / "staging";
  const fs::path target = env_.root() / "tool";
  const fs::path backup = env_.root() / "tool.old";
  write_file(staging / "new.txt", "new");
  write_file(target / "old.txt", "old");
  write_file(target / "deep/locked.txt", "old");
  ASSERT_TRUE(set_mode(target / "deep/locked.txt", 0444));
  EXPECT_EQ(swap_folder(staging, target, backup), std::nullopt);
  EXPECT_EQ(read_file(target / "new.txt"), "new");
  EXPECT_FALSE(fs::exists(backup)) << "the old copy is removed, read-only files too";
  EXPECT_FALSE(fs::exists(staging));

  write_file(staging / "again.txt", "again");
  const fs::path nowhere = env_.root() / "missing-parent" / "tool";
  const auto failed = swap_folder(staging, nowhere, env_.root() / "missing-parent" / "tool.old");
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->step, SwapStep::Enable);
  // ERROR_PATH_NOT_FOUND on Windows, ENOENT here.
  const int code = platform::is_windows() ? 3 : 2;
  EXPECT_EQ(failed->io_text, io_error_text(std::error_code(code, std::system_category())));
  EXPECT_EQ(read_file(staging / "again.txt"), "again");
}

// A link standing where the old copy was set aside is removed as itself: what it leads to stays.
TEST_F(FolderSwapTest, AnOldCopyThatIsALinkLeavesItsTargetAlone) {
  CORVANE_SKIP_WITHOUT_LINKS();
  const fs::path elsewhere = env_.root() / "other-drive/extension";
  write_file(elsewhere / "package.json", "{}");
  const fs::path target = env_.root() / "extensions/ext";
  fs::create_directories(target.parent_path());
  fs::create_directory_symlink(elsewhere, target);
  write_file(env_.root() / "staging/package.json", "{\"new\":true}");
  EXPECT_EQ(swap_folder(env_.root() / "staging", target, env_.root() / "extensions/ext.old"), std::nullopt);
  EXPECT_EQ(read_file(target / "package.json"), "{\"new\":true}");
  EXPECT_EQ(read_file(elsewhere / "package.json"), "{}");
}

}  // namespace
}  // namespace corvane::testing
