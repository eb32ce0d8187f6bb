#include "lib/common/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fixture.h"
#include "platform/files.h"
#include "support/file_mode.h"

namespace corvane::testing {
namespace {
namespace fs = std::filesystem;
using platform::EntryKind;

class TreeWalkTest : public CommonTest {};

// The names below `root` (with '/') and their kinds, as the walk lists them.
std::map<std::string, EntryKind> listed(const fs::path& root) {
  std::error_code ec;
  std::map<std::string, EntryKind> out;
  for (const auto& [path, kind] : list_tree(root, ec)) out[path.lexically_relative(root).generic_string()] = kind;
  EXPECT_FALSE(ec) << ec.message();
  return out;
}

// Removing a tree: nested folders and read-only files go (on Windows the read-only attribute
// would refuse DeleteFileW and RemoveDirectoryW), nothing at the path is no error, and a file
// or a folder that a link inside the tree leads to is left as it was (on Windows a junction is
// such a link: `tree_step` decides, tested on its own).
TEST_F(TreeWalkTest, RemoveTreeTakesLinksAsThemselves) {
  const fs::path tree = env_.root() / "tree";
  write_file(tree / "a.txt", "a");
  write_file(tree / "deep/er/b.txt", "b");
  write_file(tree / "deep/locked.txt", "c");
  ASSERT_TRUE(set_mode(tree / "deep/locked.txt", 0444));

  const bool links = makes_symbolic_links();
  const fs::path outside = env_.root() / "outside";
  write_file(outside / "kept.txt", "kept");
  write_file(env_.root() / "single.txt", "single");
  if (links) {
    fs::create_directory_symlink(outside, tree / "deep/to-folder");
    fs::create_symlink(env_.root() / "single.txt", tree / "to-file");
    fs::create_symlink(env_.root() / "absent", tree / "dangling");
  }

  EXPECT_FALSE(platform::remove_tree(tree));
  EXPECT_EQ(platform::entry_kind(tree), EntryKind::missing);
  EXPECT_EQ(read_file(outside / "kept.txt"), "kept");
  EXPECT_EQ(read_file(env_.root() / "single.txt"), "single");
  EXPECT_FALSE(platform::remove_tree(tree)) << "nothing there";
  EXPECT_FALSE(platform::remove_tree(env_.root() / "single.txt")) << "a file alone";
  EXPECT_EQ(platform::entry_kind(env_.root() / "single.txt"), EntryKind::missing);
  if (!links) GTEST_SKIP() << kNoSymbolicLinks;

  // A link at the path itself is removed, not what it leads to.
  fs::create_directory_symlink(outside, env_.root() / "link-root");
  EXPECT_FALSE(platform::remove_tree(env_.root() / "link-root"));
  EXPECT_EQ(platform::entry_kind(env_.root() / "link-root"), EntryKind::missing);
  EXPECT_EQ(read_file(outside / "kept.txt"), "kept");
}

// The kinds the seam answers, a link never followed, and a walk that lists links without
// entering them, so a loop of links ends.
TEST_F(TreeWalkTest, KindsAndAWalkThatNeverEntersALink) {
  const fs::path root = env_.root() / "walk";
  write_file(root / "one.txt", "1");
  write_file(root / "sub/two.txt", "2");
  EXPECT_EQ(platform::entry_kind(root / "one.txt"), EntryKind::file);
  EXPECT_EQ(platform::entry_kind(root / "sub"), EntryKind::folder);
  EXPECT_EQ(platform::entry_kind(root / "absent"), EntryKind::missing);
  EXPECT_EQ(platform::entry_kind(root / "one.txt/below"), EntryKind::missing) << "below a file";
  const std::map<std::string, EntryKind> plain{
      {"one.txt", EntryKind::file}, {"sub", EntryKind::folder}, {"sub/two.txt", EntryKind::file}};
  EXPECT_EQ(listed(root), plain);

  std::error_code ec;
  const fs::path real = platform::real_path(root / "sub" / ".." / "one.txt", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(real, platform::real_path(root, ec) / "one.txt");
  EXPECT_TRUE(platform::real_path(root / "absent", ec).empty());
  EXPECT_TRUE(platform::is_not_found(ec));
  if (!makes_symbolic_links()) GTEST_SKIP() << kNoSymbolicLinks;

  fs::create_directory_symlink(root, root / "sub/loop");
  fs::create_symlink(root / "one.txt", root / "to-one");
  EXPECT_EQ(platform::entry_kind(root / "sub/loop"), EntryKind::link);
  EXPECT_EQ(platform::entry_kind(root / "to-one"), EntryKind::link);
  std::map<std::string, EntryKind> with_links = plain;
  with_links["sub/loop"] = EntryKind::link;
  with_links["to-one"] = EntryKind::link;
  EXPECT_EQ(listed(root), with_links);
  EXPECT_EQ(platform::real_path(root / "sub/loop/to-one", ec), platform::real_path(root / "one.txt", ec));
}

}  // namespace
}  // namespace corvane::testing
