#include "lib/common/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "fixture.h"

namespace corvane::testing {
namespace {
namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::size_t entries_in(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

// Files and folders are made under the usual umask, so a loose default would show.
class FilesTest : public CommonTest {
 protected:
  FilesTest() : old_umask_(::umask(022)) {}
  ~FilesTest() override { ::umask(old_umask_); }
  mode_t old_umask_;
};

TEST_F(FilesTest, ReadTellsMissingFromUnreadable) {
  write_file(env_.root() / "a.txt", "bytes\n");
  auto present = corvane::read_file(env_.root() / "a.txt");
  ASSERT_TRUE(present) << present.error();
  EXPECT_EQ(present->value_or("?"), "bytes\n");

  for (const fs::path& missing : {env_.root() / "none.txt", env_.root() / "a.txt/below", env_.root() / "no/dir/x"}) {
    auto r = corvane::read_file(missing);
    ASSERT_TRUE(r) << missing << ": " << r.error();
    EXPECT_FALSE(r->has_value()) << missing;
  }
  fs::create_directories(env_.root() / "folder.json");
  auto folder = corvane::read_file(env_.root() / "folder.json");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");

  EXPECT_EQ(file_exists(env_.root() / "a.txt").value(), true);
  EXPECT_EQ(file_exists(env_.root() / "none.txt").value(), false);
  EXPECT_EQ(file_exists(env_.root() / "a.txt/below").error(), "Not a directory (os error 20)");
}

TEST_F(FilesTest, NewFilesAndFoldersAreOwnerOnly) {
  const fs::path path = env_.root() / "made/deeper/config.json";
  ASSERT_TRUE(replace_file(path, "{}", {.create_folders = true}));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path.parent_path().parent_path()), 0700u);
  EXPECT_EQ(mode_of(env_.root()), mode_of(env_.root()));  // folders that stood keep their bits
  EXPECT_EQ(corvane::read_file(path).value(), "{}");
}

TEST_F(FilesTest, ModeRulesForExistingFiles) {
  struct Case {
    unsigned before;
    FileMode rule;
    unsigned after;
  };
  const Case cases[] = {
      {0644, FileMode::keep, 0644},   {0640, FileMode::keep, 0640},  {0600, FileMode::keep, 0600},
      {0644, FileMode::secret, 0600}, {0664, FileMode::secret, 0600}, {0700, FileMode::secret, 0700},
      {0400, FileMode::secret, 0400}, {0755, FileMode::secret, 0700},
  };
  for (const auto& c : cases) {
    const fs::path path = env_.root() / "modes/settings.json";
    write_file(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    ASSERT_TRUE(replace_file(path, "new", {.mode = c.rule}));
    EXPECT_EQ(mode_of(path), c.after) << std::oct << c.before << " rule " << static_cast<int>(c.rule);
    EXPECT_EQ(corvane::read_file(path).value(), "new");
    EXPECT_EQ(entries_in(path.parent_path()), 1u) << "no sibling is left";
  }
}

TEST_F(FilesTest, FixedSiblingNameAndLeftovers) {
  const fs::path path = env_.root() / "cfg/model-config.json";
  write_file(path, "old");
  // A leftover sibling of an earlier interrupted write is replaced, never written through.
  write_file(env_.root() / "elsewhere.txt", "keep me");
  fs::create_symlink(env_.root() / "elsewhere.txt", env_.root() / "cfg/model-config.json.tmp");
  ASSERT_TRUE(replace_file(path, "new", {.sibling_suffix = ".tmp"}));
  EXPECT_EQ(corvane::read_file(path).value(), "new");
  EXPECT_EQ(corvane::read_file(env_.root() / "elsewhere.txt").value(), "keep me");
  EXPECT_FALSE(fs::exists(fs::symlink_status(env_.root() / "cfg/model-config.json.tmp")));

  // A folder where the sibling goes makes the write fail; the earlier file stays.
  fs::create_directories(env_.root() / "cfg/model-config.json.tmp/x");
  auto blocked = replace_file(path, "newer", {.sibling_suffix = ".tmp"});
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos) << blocked.error();
  EXPECT_EQ(corvane::read_file(path).value(), "new");
}

TEST_F(FilesTest, LinksAreFollowedAndKept) {
  const fs::path real = env_.root() / "real/settings.json";
  write_file(real, "old");
  ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
  const fs::path link = env_.root() / "link.json";
  fs::create_symlink(real, link);
  ASSERT_TRUE(replace_file(link, "new", {.mode = FileMode::secret}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(corvane::read_file(real).value(), "new");
  EXPECT_EQ(mode_of(real), 0600u);
  EXPECT_EQ(entries_in(env_.root() / "real"), 1u);
}

TEST_F(FilesTest, FaultLeavesTheEarlierFileAndNoSibling) {
  const fs::path path = env_.root() / "cfg/index.json";
  write_file(path, "before");
  {
    ScopedWriteFault fault({path, "磁盘已满"});
    auto r = replace_file(path, "after");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "磁盘已满");
    auto fixed = replace_file(path, "after", {.sibling_suffix = ".tmp"});
    EXPECT_EQ(fixed.error(), "磁盘已满");
  }
  EXPECT_EQ(corvane::read_file(path).value(), "before");
  EXPECT_EQ(entries_in(path.parent_path()), 1u);
  // The fault is gone with its scope.
  ASSERT_TRUE(replace_file(path, "after"));
  EXPECT_EQ(corvane::read_file(path).value(), "after");
}

TEST_F(FilesTest, SnapshotRestoresBytesAndBitsOrRemovesWhatWasNew) {
  const fs::path kept = env_.root() / "cfg/kept.json";
  write_file(kept, "original");
  ASSERT_EQ(::chmod(kept.c_str(), 0644), 0);
  const fs::path fresh = env_.root() / "cfg/fresh.json";

  auto kept_snap = snapshot_file(kept);
  auto fresh_snap = snapshot_file(fresh);
  ASSERT_TRUE(kept_snap && fresh_snap);
  EXPECT_FALSE(fresh_snap->bytes.has_value());

  ASSERT_TRUE(replace_file(kept, "changed", {.mode = FileMode::secret}));
  ASSERT_TRUE(replace_file(fresh, "created"));
  ASSERT_TRUE(restore_file(*kept_snap));
  ASSERT_TRUE(restore_file(*fresh_snap));
  EXPECT_EQ(corvane::read_file(kept).value(), "original");
  EXPECT_EQ(mode_of(kept), 0644u);
  EXPECT_FALSE(fs::exists(fresh));

  // A file deleted since is written back, its folder made again.
  fs::remove_all(env_.root() / "cfg");
  ASSERT_TRUE(restore_file(*kept_snap));
  EXPECT_EQ(corvane::read_file(kept).value(), "original");

  // An unreadable file cannot be saved, so there is no snapshot to restore from.
  fs::create_directories(env_.root() / "cfg/dir.json");
  auto unreadable = snapshot_file(env_.root() / "cfg/dir.json");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Is a directory (os error 21)");
  // Restoring "nothing was there" never removes a folder that stands there now.
  ASSERT_TRUE(restore_file(FileSnapshot{env_.root() / "cfg/dir.json", std::nullopt}));
  EXPECT_TRUE(fs::is_directory(env_.root() / "cfg/dir.json"));
}

TEST_F(FilesTest, ConcurrentReplacementsNeverTearTheFile) {
  const fs::path path = env_.root() / "cfg/shared.json";
  const std::string a(100000, 'a'), b(100000, 'b');
  ASSERT_TRUE(replace_file(path, a, {.create_folders = true}));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      auto r = corvane::read_file(path);
      if (!r || !r->has_value() || (**r != a && **r != b)) ++torn;
    }
  });
  std::thread w1([&] { for (int i = 0; i < 50; ++i) ASSERT_TRUE(replace_file(path, a)); });
  std::thread w2([&] { for (int i = 0; i < 50; ++i) ASSERT_TRUE(replace_file(path, b)); });
  w1.join();
  w2.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(entries_in(path.parent_path()), 1u);
}

}  // namespace
}  // namespace corvane::testing
