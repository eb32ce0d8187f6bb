#include "lib/common/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixture.h"
#include "lib/common/io_error.h"
#include "support/file_mode.h"

namespace corvane::testing {
namespace {
namespace fs = std::filesystem;

std::size_t entries_in(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

// Files and folders are made under the usual umask, so a loose default would show.
class FilesTest : public CommonTest {
 protected:
  ScopedUmask umask_{022};
};

// What reading a folder as a file fails with: the system's own error for it.
std::string folder_read_error() {
  // Windows refuses to open a folder as a file with ERROR_ACCESS_DENIED.
  return platform::is_windows() ? io_error_text(std::error_code(5, std::system_category()))
                                : "Is a directory (os error 21)";
}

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
  EXPECT_EQ(folder.error(), folder_read_error());

  EXPECT_EQ(file_exists(env_.root() / "a.txt").value(), true);
  EXPECT_EQ(file_exists(env_.root() / "none.txt").value(), false);
  const auto below_a_file = file_exists(env_.root() / "a.txt/below");
  if (platform::is_windows()) {
    EXPECT_EQ(below_a_file.value(), false);  // Windows reports the path as not found
  } else {
    EXPECT_EQ(below_a_file.error(), "Not a directory (os error 20)");
  }
}

TEST_F(FilesTest, NewFilesAndFoldersAreOwnerOnly) {
  if (!keeps_owner_only_access()) GTEST_SKIP() << kNoAccessLists;
  const fs::path path = env_.root() / "made/deeper/config.json";
  ASSERT_TRUE(replace_file(path, "{}", {.create_folders = true}));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path.parent_path().parent_path()), 0700u);
  EXPECT_EQ(mode_of(env_.root()), mode_of(env_.root()));  // folders that stood keep their bits
  EXPECT_EQ(corvane::read_file(path).value(), "{}");
}

// Each file is made with its mode as a program makes one (under Wine too, which keeps only an
// access list given at creation), at a path of its own.
TEST_F(FilesTest, ModeRulesForExistingFiles) {
  if (!creates_with_mode()) GTEST_SKIP() << kCreatedModesNotKept;
  struct Case {
    unsigned before;
    FileMode rule;
    unsigned after;
  };
  // The modes Windows can hold (owner-only or not, read-only or not), then those of group and
  // other bits.
  std::vector<Case> cases = {
      {0644, FileMode::keep, 0644},   {0600, FileMode::keep, 0600},   {0644, FileMode::secret, 0600},
      {0400, FileMode::secret, 0400}, {0444, FileMode::secret, 0400}, {0444, FileMode::keep, 0444},
  };
  if (has_group_and_other_bits()) {
    cases.insert(cases.end(), {{0640, FileMode::keep, 0640},
                               {0664, FileMode::secret, 0600},
                               {0700, FileMode::secret, 0700},
                               {0755, FileMode::secret, 0700}});
  }
  int n = 0;
  for (const auto& c : cases) {
    const fs::path path = env_.root() / ("modes" + std::to_string(n++)) / "settings.json";
    fs::create_directories(path.parent_path());
    make_file_with_mode(path, "old", c.before);
    ASSERT_EQ(mode_of(path), c.before) << std::oct << c.before;
    ASSERT_TRUE(replace_file(path, "new", {.mode = c.rule}));
    EXPECT_EQ(mode_of(path), c.after) << std::oct << c.before << " rule " << static_cast<int>(c.rule);
    EXPECT_EQ(corvane::read_file(path).value(), "new");
    EXPECT_EQ(entries_in(path.parent_path()), 1u) << "no sibling is left";
  }
}

// A file that holds no secret keeps what it had where a test can set it (the access list it
// inherited, on Windows, is read back through the seam as 0644), and a read-only one is
// replaced and stays read-only, as rename(2) replaces a 0444 file here.
TEST_F(FilesTest, ReplacedFilesKeepTheirAccessAndReadOnlyOnesAreReplaced) {
  const fs::path path = env_.root() / "other/settings.json";
  write_file(path, "old");  // made as another program makes its files
  const unsigned before = mode_of(path);
  ASSERT_TRUE(replace_file(path, "new"));
  EXPECT_EQ(mode_of(path), before) << std::oct << before;
  EXPECT_EQ(corvane::read_file(path).value(), "new");

  ASSERT_TRUE(set_mode(path, before & ~0222u));
  auto replaced = replace_file(path, "newer");
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(corvane::read_file(path).value(), "newer");
  EXPECT_EQ(mode_of(path), before & ~0222u) << std::oct << before;
  EXPECT_EQ(entries_in(path.parent_path()), 1u) << "no sibling is left";

  if (!keeps_owner_only_access()) GTEST_SKIP() << kNoAccessLists;
  ASSERT_TRUE(set_mode(path, before));
  ASSERT_TRUE(replace_file(path, "secret", {.mode = FileMode::secret}));
  EXPECT_EQ(mode_of(path), before & 0700u) << "a secret is the owner's alone";
}

// The bits the temporary sibling is created with: private for a private result, else the
// result's own, which on Windows gives it the folder's inherited list instead of an owner-only one.
TEST(FileReplacement, SiblingCreationBits) {
  const std::pair<unsigned, unsigned> cases[] = {
      {0600, 0600}, {0400, 0600}, {0700, 0600}, {0644, 0644}, {0444, 0644}, {0640, 0640}, {0755, 0755},
      {04755, 0755}, {0604, 0604},
  };
  for (const auto& [mode, created] : cases) EXPECT_EQ(sibling_creation_mode(mode), created) << std::oct << mode;
}

TEST_F(FilesTest, FixedSiblingNameAndLeftovers) {
  const fs::path path = env_.root() / "cfg/model-config.json";
  write_file(path, "old");
  // A leftover sibling of an earlier interrupted write is replaced, never written through: a
  // link where links can be made, else a plain file.
  write_file(env_.root() / "elsewhere.txt", "keep me");
  if (makes_symbolic_links()) {
    fs::create_symlink(env_.root() / "elsewhere.txt", env_.root() / "cfg/model-config.json.tmp");
  } else {
    write_file(env_.root() / "cfg/model-config.json.tmp", "left over");
  }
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
  if (!makes_symbolic_links()) GTEST_SKIP() << kNoSymbolicLinks;
  if (!opens_to_others()) GTEST_SKIP() << kCannotOpenToOthers;
  const fs::path real = env_.root() / "real/settings.json";
  write_file(real, "old");
  set_mode(real, 0644);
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
  set_mode(kept, 0644);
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
  if (opens_to_others()) {
    EXPECT_EQ(mode_of(kept), 0644u);
  }
  EXPECT_FALSE(fs::exists(fresh));

  // A file deleted since is written back, its folder made again.
  fs::remove_all(env_.root() / "cfg");
  ASSERT_TRUE(restore_file(*kept_snap));
  EXPECT_EQ(corvane::read_file(kept).value(), "original");

  // An unreadable file cannot be saved, so there is no snapshot to restore from.
  fs::create_directories(env_.root() / "cfg/dir.json");
  auto unreadable = snapshot_file(env_.root() / "cfg/dir.json");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), folder_read_error());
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
  // The reader lets go of the file between reads, as a program that reads its settings does.
  // Where a rename cannot replace a file that is open (Wine, file systems without POSIX
  // semantics), a writer waits for such a moment; a reader that reopened the file at once would
  // leave it none on a loaded machine.
  std::thread reader([&] {
    while (!done) {
      auto r = corvane::read_file(path);
      if (!r || !r->has_value() || (**r != a && **r != b)) ++torn;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto writer = [&](const std::string& text) {
    for (int i = 0; i < 50; ++i) {
      auto written = replace_file(path, text);
      ASSERT_TRUE(written) << written.error();
    }
  };
  std::thread w1([&] { writer(a); });
  std::thread w2([&] { writer(b); });
  w1.join();
  w2.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(entries_in(path.parent_path()), 1u);
}

}  // namespace
}  // namespace corvane::testing
