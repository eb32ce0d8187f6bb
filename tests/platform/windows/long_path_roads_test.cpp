// The roads that reach a tool's deep folders (unpacking an archive, walking a tree, copying
// one: the skills' copy, the localisation's working copy) hand the system every path past
// MAX_PATH in the extended-length form: Windows refuses the ordinary form there unless long
// paths are switched on for programs, which they are not by default. Wine takes both forms, so
// these tests read the form given off the file seam (`set_file_path_observer_for_tests`): a
// road that went around the seam, through the C++ library, leaves its deep paths unnamed.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "desktop/localization_run.h"
#include "lib/common/files.h"
#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/tree_copy.h"
#include "lib/common/tree_walk.h"
#include "lib/common/zip_reader.h"
#include "lib/common/zip_unpack.h"
#include "models/skills.h"
#include "platform/windows/long_path.h"
#include "platform/windows_long_path.h"
#include "support/deep_tree.h"
#include "support/temp_env.h"
#include "support/zip_fixture.h"

namespace corvane::testing {
namespace {
namespace fs = std::filesystem;

std::mutex g_given_mutex;
std::set<std::wstring> g_given;

void record_given(const std::wstring& path) {
  std::lock_guard lock(g_given_mutex);
  g_given.insert(path);
}

class WindowsLongPathRoads : public ::testing::Test {
 protected:
  WindowsLongPathRoads() : tree_(deep_tool_tree(env_.root() / "localisation", 300)) {
    write_zip(env_.root() / "tool.zip", tree_.entries);
    {
      std::lock_guard lock(g_given_mutex);
      g_given.clear();
    }
    platform::win::set_file_path_observer_for_tests(record_given);
  }
  ~WindowsLongPathRoads() override { platform::win::set_file_path_observer_for_tests(nullptr); }

  void unpack_into(const fs::path& folder) {
    ASSERT_FALSE(platform::make_directories(folder));
    auto zip = ZipReader::open_file(env_.root() / "tool.zip");
    ASSERT_TRUE(zip.ok()) << zip.error();
    const Status unpacked = unpack_zip(*zip, folder);
    ASSERT_TRUE(unpacked.ok()) << unpacked.error();
  }

  // The names of the tree (`folders`, or also its files) below `root` that lie past the
  // ordinary form's limit and were never named to the system in the extended form; `tail`
  // follows each name (L"\\*": the listing of a folder).
  std::vector<std::string> not_given_extended(const fs::path& root, bool with_files, const std::wstring& tail = L"") {
    std::vector<std::string> names = tree_.folders;
    if (with_files) {
      for (const auto& [file, content] : tree_.files) names.push_back(file);
    }
    std::vector<std::string> missing;
    std::size_t deep = 0;
    std::lock_guard lock(g_given_mutex);
    for (const std::string& name : names) {
      const std::wstring path = (root / utf8_path(name)).native() + tail;
      if (path.size() <= platform::kShortPathLimit) continue;
      ++deep;
      const std::wstring extended = platform::extended_length_path(path);
      EXPECT_TRUE(extended.starts_with(L"\\\\?\\")) << name;
      if (!g_given.contains(extended)) missing.push_back(name);
    }
    EXPECT_GE(deep, 3u) << "the tree reaches past the limit";
    return missing;
  }

  TempEnv env_;
  DeepTree tree_;
};

using Names = std::vector<std::string>;

TEST_F(WindowsLongPathRoads, UnpackingMakesDeepFoldersAndFilesInTheExtendedForm) {
  unpack_into(env_.root() / "unpacked");
  EXPECT_EQ(not_given_extended(env_.root() / "unpacked", true), Names{});
}

TEST_F(WindowsLongPathRoads, WalkingListsDeepFoldersInTheExtendedForm) {
  unpack_into(env_.root() / "walked");
  std::error_code ec;
  const std::vector<TreeEntry> walk = list_tree(env_.root() / "walked", ec);
  ASSERT_FALSE(ec) << io_error_text(ec);
  EXPECT_EQ(walk.size(), tree_.folders.size() + tree_.files.size());
  EXPECT_EQ(not_given_extended(env_.root() / "walked", false, L"\\*"), Names{});
}

TEST_F(WindowsLongPathRoads, CopyingATreeWritesItInTheExtendedForm) {
  unpack_into(env_.root() / "unpacked");
  const std::error_code copied = copy_tree(env_.root() / "unpacked", env_.root() / "copied-tree");
  ASSERT_FALSE(copied) << io_error_text(copied);
  EXPECT_EQ(not_given_extended(env_.root() / "copied-tree", true), Names{});
}

TEST_F(WindowsLongPathRoads, SkillsAreCopiedInTheExtendedForm) {
  // A skill that carries its own node_modules.
  unpack_into(env_.root() / "source" / "skill");
  ASSERT_TRUE(replace_file(env_.root() / "source" / "skill" / "SKILL.md", "# skill\n").ok());
  auto names = models::collect_skills_from_folder(env_.root() / "source", env_.root() / "target");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(*names, Names{"skill"});
  const fs::path copy = env_.root() / "target" / "skill";
  EXPECT_EQ(not_given_extended(copy, true), Names{});
  for (const auto& [file, content] : tree_.files) {
    auto read = corvane::read_file(copy / utf8_path(file));
    ASSERT_TRUE(read.ok() && read->has_value()) << file;
    EXPECT_EQ(**read, content) << file;
  }
}

TEST_F(WindowsLongPathRoads, TheLocalisationCopyIsWrittenInTheExtendedForm) {
  unpack_into(env_.root() / "resources");
  auto digests = copy_localization_resources(env_.root() / "resources", env_.root() / "localisation");
  ASSERT_TRUE(digests.ok()) << digests.error();
  EXPECT_EQ(digests->size(), tree_.files.size());
  EXPECT_EQ(not_given_extended(env_.root() / "localisation", true), Names{});
  EXPECT_EQ(changed_copy_path(env_.root() / "localisation", *digests), std::nullopt);
}

}  // namespace
}  // namespace corvane::testing
