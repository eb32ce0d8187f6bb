#include "lib/common/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fixture.h"
#include "lib/common/files.h"
#include "lib/common/tree_copy.h"
#include "lib/common/zip_reader.h"
#include "lib/common/zip_unpack.h"
#include "platform/files.h"
#include "support/deep_tree.h"
#include "support/file_mode.h"
#include "support/zip_fixture.h"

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

// The bytes of a file read through the file seam (the tests' own helper reads through the
// C++ library, which on Windows names no path past MAX_PATH).
std::string seam_read(const fs::path& path) {
  auto bytes = corvane::read_file(path);
  EXPECT_TRUE(bytes.ok() && bytes->has_value()) << path_utf8(path) << ": " << (bytes.ok() ? "missing" : bytes.error());
  return bytes.ok() && bytes->has_value() ? **bytes : std::string();
}

// A tool's tree past 300 characters (a package's nested node_modules): unpacked, walked and
// copied whole, folder entries and a Chinese name included. Windows refuses the ordinary
// form of such a path unless long paths are switched on for programs, so every step goes
// through the file seam; here it shows that the steps lose nothing on the way.
TEST_F(TreeWalkTest, DeepToolTreeIsUnpackedWalkedAndCopied) {
  const fs::path unpacked = env_.root() / "unpacked";
  const fs::path copied = env_.root() / "unpacked-copy";
  const DeepTree tree = deep_tool_tree(unpacked, 300);
  write_zip(env_.root() / "tool.zip", tree.entries);
  ASSERT_FALSE(platform::make_directories(unpacked));
  auto zip = ZipReader::open_file(env_.root() / "tool.zip");
  ASSERT_TRUE(zip.ok()) << zip.error();
  const Status unpacking = unpack_zip(*zip, unpacked);
  ASSERT_TRUE(unpacking.ok()) << unpacking.error();

  std::map<std::string, EntryKind> expected;
  for (const std::string& folder : tree.folders) expected[folder] = EntryKind::folder;
  for (const auto& [file, content] : tree.files) expected[file] = EntryKind::file;
  EXPECT_EQ(listed(unpacked), expected);
  ASSERT_GT((unpacked / utf8_path(tree.folders.back())).native().size(), 300u);

  const std::error_code copying = copy_tree(unpacked, copied);
  ASSERT_FALSE(copying) << io_error_text(copying);
  EXPECT_EQ(listed(copied), expected);
  for (const auto& [file, content] : tree.files) EXPECT_EQ(seam_read(copied / utf8_path(file)), content) << file;
  EXPECT_TRUE(platform::is_already_there(copy_tree(unpacked, copied))) << "a copy never replaces a file";
  EXPECT_FALSE(platform::remove_tree(copied));
  EXPECT_EQ(platform::entry_kind(copied), EntryKind::missing);
}

// Making folders: what is missing above is made too; a folder, or a link to one, already
// there is no error, a file in the way is. Copying a file: content and read-only state go
// along, an existing target is refused, and a tree's links are left out of its copy.
TEST_F(TreeWalkTest, FoldersMadeAndFilesCopiedThroughTheSeam) {
  const fs::path root = env_.root() / "made";
  EXPECT_FALSE(platform::make_directories(root / "a/b/c"));
  EXPECT_EQ(platform::entry_kind(root / "a/b/c"), EntryKind::folder);
  EXPECT_FALSE(platform::make_directories(root / "a/b/c")) << "already there";
  EXPECT_FALSE(platform::make_directories(root / "a/b/")) << "written with a separator at the end";
  write_file(root / "a/file", "f");
  EXPECT_TRUE(platform::make_directories(root / "a/file")) << "a file at the path";
  EXPECT_TRUE(platform::make_directories(root / "a/file/below")) << "a file on the way";

  write_file(root / "source/locked.txt", "read-only");
  ASSERT_TRUE(set_mode(root / "source/locked.txt", 0444));
  EXPECT_FALSE(platform::copy_file(root / "source/locked.txt", root / "a/copy.txt"));
  EXPECT_EQ(seam_read(root / "a/copy.txt"), "read-only");
  EXPECT_EQ(mode_of(root / "a/copy.txt") & 0222, 0u) << "still read-only";
  EXPECT_TRUE(platform::is_already_there(platform::copy_file(root / "source/locked.txt", root / "a/copy.txt")));
  EXPECT_TRUE(platform::is_not_found(platform::copy_file(root / "source/absent", root / "a/absent")));
  if (!makes_symbolic_links()) GTEST_SKIP() << kNoSymbolicLinks;

  fs::create_directory_symlink(root / "a", root / "to-a");
  EXPECT_FALSE(platform::make_directories(root / "to-a")) << "a link to a folder";
  EXPECT_FALSE(platform::make_directories(root / "to-a/d"));
  EXPECT_EQ(platform::entry_kind(root / "a/d"), EntryKind::folder);
  fs::create_symlink(root / "a/file", root / "source/to-file");
  fs::create_directory_symlink(root / "a", root / "source/to-folder");
  ASSERT_FALSE(copy_tree(root / "source", root / "copy"));
  EXPECT_EQ(listed(root / "copy"), (std::map<std::string, EntryKind>{{"locked.txt", EntryKind::file}}));
}

}  // namespace
}  // namespace corvane::testing
