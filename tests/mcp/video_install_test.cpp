// Placing a video package into its component folder, the chosen folder and the move.
#include "mcp/video_install.h"


#include <functional>

#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"
#include "mcp/path_text.h"
#include "mcp/staging.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/settings_guard.h"
#include "support/temp_env.h"
#include "video_fixture.h"

namespace corvane::mcp {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;
using testing::ZipFixtureEntry;

class VideoInstall : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_as_builtin(builtin_); }
  fs::path root() const { return env_.root() / "root"; }
  testing::SettingsGuard guard_;
  testing::TempEnv env_;
  testing::VideoPackage builtin_ = testing::video_package("0.3.2");
};

TEST_F(VideoInstall, InstallsVerifiedFilesAndTheState) {
  ASSERT_TRUE(install_package_zip(root(), builtin_.release, builtin_.archive));
  EXPECT_EQ(testing::folder_names(root()), (std::vector<std::string>{"0.3.2", "installed.json"}));
  for (const auto& [path, content] : builtin_.files) EXPECT_EQ(read_file(root() / "0.3.2" / path), content);
  auto installed = read_installed_release(root());
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->version, "0.3.2");

  // An intact version folder is kept as it is and only the state is written again.
  fs::remove(root() / "installed.json");
  ASSERT_TRUE(install_package_zip(root(), builtin_.release, builtin_.archive));
  EXPECT_TRUE(read_installed_release(root()));
}

TEST_F(VideoInstall, DamagedVersionFolderIsMovedAsideAndUnpackedAfresh) {
  const fs::path version = root() / "0.3.2";
  const fs::path outside = env_.root() / "outside";
  write_file(outside / "keep.txt", "mine");
  struct Case {
    std::string name;
    std::function<void()> damage;
    fs::file_type aside;  // what the moved copy is
  };
  const std::vector<Case> cases = {
      {"one changed byte", [&] { testing::change_one_byte(version / "NOTICE.txt"); }, fs::file_type::directory},
      {"a missing file", [&] { fs::remove(version / "LICENSE-ZOD.txt"); }, fs::file_type::directory},
      {"a plain file", [&] { fs::remove_all(version); write_file(version, "x"); }, fs::file_type::regular},
      {"a link elsewhere", [&] { fs::remove_all(version); fs::create_directory_symlink(outside, version); },
       fs::file_type::symlink},
  };
  for (const auto& c : cases) {
    if (c.aside == fs::file_type::symlink && !testing::makes_symbolic_links()) continue;  // Wine makes no links
    fs::remove_all(root());
    ASSERT_TRUE(install_package_zip(root(), builtin_.release, builtin_.archive)) << c.name;
    c.damage();
    const auto damaged = testing::tree_bytes(version);
    fs::remove(root() / "installed.json");

    auto installed = install_package_zip(root(), builtin_.release, builtin_.archive);
    ASSERT_TRUE(installed) << c.name << ": " << installed.error();
    EXPECT_TRUE(verify_component_files(version, builtin_.release)) << c.name;
    EXPECT_EQ(fs::symlink_status(version).type(), fs::file_type::directory) << c.name;
    EXPECT_TRUE(read_installed_release(root())) << c.name;
    // The damaged copy stands beside it as it was: moved, not followed, not deleted.
    const auto names = testing::folder_names(root());
    ASSERT_EQ(names.size(), 3u) << c.name;
    ASSERT_TRUE(names[0].starts_with(".damaged-")) << c.name;
    EXPECT_EQ((std::vector<std::string>(names.begin() + 1, names.end())), (std::vector<std::string>{"0.3.2", "installed.json"}))
        << c.name;
    const fs::path aside = root() / names[0];
    EXPECT_EQ(fs::symlink_status(aside).type(), c.aside) << c.name;
    if (c.aside != fs::file_type::symlink) {
      EXPECT_EQ(testing::tree_bytes(aside), damaged) << c.name;
    }
  }
  EXPECT_EQ(testing::tree_bytes(outside), (std::map<std::string, std::string>{{"keep.txt", "mine"}}));
}

TEST_F(VideoInstall, RefusedArchivesLeaveNothingBehind) {
  // An installed 0.3.1 and a root file that must both stay as they are.
  const testing::VideoPackage old = testing::video_package("0.3.1");
  ASSERT_TRUE(install_package_zip(root(), old.release, old.archive));
  const std::string state = read_file(root() / "installed.json");
  write_file(testing::video_root_file(env_), path_text(root()));

  auto entries = [&](std::vector<std::string> skip = {}) {
    std::vector<ZipFixtureEntry> out;
    for (const auto& path : testing::kVideoPaths) {
      if (std::find(skip.begin(), skip.end(), path) == skip.end()) out.push_back({path, builtin_.files[path]});
    }
    return out;
  };
  struct Case {
    std::string name;
    std::string archive;
    std::string error;
  };
  std::vector<Case> cases;
  {
    auto e = entries();
    e.push_back({"dist/", "", 040755});
    cases.push_back({"a folder entry besides the seven", testing::zip_bytes(e), "安装包包含非预期文件"});
  }
  {
    auto e = entries({"NOTICE.txt"});
    e.push_back({"dist/", "", 040755});
    cases.push_back({"a folder entry in place of a file", testing::zip_bytes(e), "安装包包含不安全文件"});
  }
  {
    auto e = entries({"dist/index.js"});
    e.push_back({"dist\\index.js", builtin_.files["dist/index.js"]});
    cases.push_back({"a backslash name", testing::zip_bytes(e), "安装包包含不安全文件"});
  }
  {
    // Rename the stand-in so the archive holds package.json twice.
    auto twice = entries({"NOTICE.txt"});
    twice.push_back({"package.jsoX", builtin_.files["package.json"]});
    std::string bytes = testing::zip_bytes(twice);
    testing::patch_bytes(bytes, "package.jsoX", "package.json");
    cases.push_back({"a repeated name", bytes, "安装包包含不安全文件"});
  }
  {
    auto e = entries({"NOTICE.txt"});
    e.push_back({"NOTICE.txt", "/etc/passwd", 0120777});
    cases.push_back({"a link", testing::zip_bytes(e), "安装包包含不安全文件"});
  }
  {
    auto e = entries();
    for (auto& entry : e) entry.stored = true;
    std::string bytes = testing::zip_bytes(e);
    const std::string content = builtin_.files["NOTICE.txt"];
    std::string damaged = content;
    damaged[0] = damaged[0] == 'X' ? 'Y' : 'X';
    testing::patch_bytes(bytes, content, damaged);
    cases.push_back({"a CRC mismatch", bytes, "组件解压失败"});
  }
  cases.push_back({"not a zip", "not a zip at all", "MCP 安装包无法读取"});
  cases.push_back({"32 MiB + 1", std::string(kVideoArchiveLimit + 1, 'x'), "MCP 安装包 SHA-256 校验失败，未安装"});

  for (const auto& c : cases) {
    Release release = builtin_.release;
    release.sha256 = sha256_hex(c.archive);
    auto installed = install_package_zip(root(), release, c.archive);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), c.error) << c.name;
    EXPECT_EQ(testing::folder_names(root()), (std::vector<std::string>{"0.3.1", "installed.json"})) << c.name;
    EXPECT_EQ(read_file(root() / "installed.json"), state) << c.name;
    EXPECT_EQ(read_file(testing::video_root_file(env_)), path_text(root())) << c.name;
  }
  // The digest is checked against the release.
  EXPECT_EQ(install_package_zip(root(), old.release, builtin_.archive).error(), "MCP 安装包 SHA-256 校验失败，未安装");
}

TEST_F(VideoInstall, ArchiveSizeLimitIsInclusive) {
  // A valid package padded with an archive comment-free tail is no zip any more; the size rule
  // alone is what this shows: exactly 32 MiB passes the digest step and fails only as a zip.
  const std::string exact(kVideoArchiveLimit, 'x');
  Release release = builtin_.release;
  release.sha256 = sha256_hex(exact);
  EXPECT_EQ(install_package_zip(root(), release, exact).error(), "MCP 安装包无法读取");
  EXPECT_FALSE(fs::exists(root() / "0.3.2"));
}

TEST_F(VideoInstall, DeclaredSizesAreBounded) {
  // Seven entries whose declared sizes add up to more than 64 MiB (the large one compresses
  // to little), so the sum is refused before anything is unpacked from it.
  std::map<std::string, std::string> files{{"fixtures/demo.mp4", std::string(kVideoUnpackedLimit - 10, '\0')}};
  const testing::VideoPackage big = testing::video_package("0.3.2", files);
  testing::use_as_builtin(big);
  auto installed = install_package_zip(root(), big.release, big.archive);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "MCP 安装包解压大小超限");
  EXPECT_EQ(testing::folder_names(root()), std::vector<std::string>{});
}

TEST_F(VideoInstall, FolderRule) {
  const std::string rule(kFolderRuleText);
  // Absolute folders as this system writes them: below the test's own folder, whose root is
  // "/" here and a drive's root on Windows.
  const std::string data = path_text(env_.root() / "data");
  const std::string top = path_text(env_.root().root_path());
  // A path rooted without a drive, such as "\data", is absolute here only.
  const std::string rooted = "/data/corvane-video";
  const bool rooted_is_absolute = !platform::is_windows();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {data + "/corvane-video", path_text(env_.root() / "data" / "corvane-video")},
      {"  " + data + "/with space/corvane-video  ", path_text(env_.root() / "data" / "with space" / "corvane-video")},
      {data + "/corvane-video\t", rule},
      {data + "/corvane-video/", path_text(env_.root() / "data" / "corvane-video" / "")},
      {"relative/corvane-video", rule},
      {"C:relative", rule},
      {rooted, rooted_is_absolute ? rooted : rule},
      {top, rule},
      {"/", rule},
      {"", rule},
      {data + "/../corvane-video", rule},
      {data + "/corvane-video/..", rule},
      {data + "/corvane-video\n", rule},
      {data + "/corvane\x01video", rule},
      {data + "/corvane\xC2\x85video", rule},
  };
  for (const auto& [text, expected] : cases) {
    auto folder = validate_install_directory(text);
    EXPECT_EQ(folder ? path_text(*folder) : folder.error(), expected) << text;
  }
}

// A folder that another account can change is refused, whether it is the chosen one or a folder
// above it; a sticky folder is fine above an entry of this account's (or root's).
TEST_F(VideoInstall, FolderOthersCanChangeIsRefused) {
  if (!testing::opens_to_others()) GTEST_SKIP() << testing::kCannotOpenToOthers;
  CORVANE_SKIP_WITHOUT_OWNERS();
  CORVANE_SKIP_WITHOUT_LINKS();
  const std::string open_text(kFolderOpenToOthersText);
  const fs::path base = env_.root() / "chosen";
  auto folder = [&](const std::string& relative, unsigned mode, bool foreign = false) {
    const fs::path path = base / relative;
    fs::create_directories(path);
    ASSERT_TRUE(testing::set_mode(path, mode)) << path;
    if (foreign) {
      ASSERT_TRUE(testing::give_to_another_account(path)) << path;
    }
  };
  folder("own", 0755);
  folder("world", 0777);
  folder("group", 0775);
  folder("other-account", 0755, true);
  folder("open-parent", 0777);
  folder("open-parent/inner", 0755);
  folder("foreign-parent", 0755, true);
  folder("foreign-parent/inner", 0755);
  folder("sticky", 01777);
  folder("sticky/own", 0700);
  folder("sticky/foreign", 0700, true);
  fs::create_directory_symlink(base / "world", base / "link-to-world");

  struct Case {
    std::string chosen;  // under `base`
    std::string error;   // empty: accepted
  };
  const std::vector<Case> cases = {
      {"own", ""},
      {"own/corvane-video", ""},  // not there yet: the folder above it counts
      {"world", open_text},
      {"world/corvane-video", open_text},
      {"group", open_text},
      {"other-account", open_text},
      {"other-account/corvane-video", open_text},
      {"open-parent/inner/corvane-video", open_text},
      {"foreign-parent/inner", open_text},
      {"sticky/own/corvane-video", ""},
      {"sticky/foreign/corvane-video", open_text},
      {"sticky/corvane-video", open_text},  // would be made right inside the shared folder
      {"link-to-world/corvane-video", open_text},
  };
  for (const auto& c : cases) {
    const std::string text = path_text(base / c.chosen);
    auto chosen = validate_install_directory(text);
    EXPECT_EQ(chosen ? std::string() : chosen.error(), c.error) << c.chosen;
    if (chosen) {
      EXPECT_EQ(path_text(*chosen), text) << c.chosen;
    }
  }

  // A root file naming such a folder is refused as well, so nothing runs from there.
  write_file(testing::video_root_file(env_), path_text(base / "world/corvane-video"));
  EXPECT_EQ(video_install_dir().error(), open_text);
}

TEST_F(VideoInstall, FoldersMadeForTheComponentAreTheAccountsAlone) {
  const fs::path chosen = env_.root() / "picked" / "deeper" / "corvane-video";
  fs::create_directories(env_.root() / "picked");
  ASSERT_TRUE(testing::set_mode(env_.root() / "picked", 0755));
  ASSERT_TRUE(install_package_zip(chosen, builtin_.release, builtin_.archive));
  if (!testing::modes_kept()) GTEST_SKIP() << testing::kModesNotKept;
  auto mode = [](const fs::path& p) { return testing::mode_of(p); };
  EXPECT_EQ(mode(chosen), 0700u);
  EXPECT_EQ(mode(chosen.parent_path()), 0700u);
  EXPECT_EQ(mode(env_.root() / "picked"), 0755u);  // it was there already

  const fs::path moved = env_.root() / "moved";
  ASSERT_TRUE(relocate_video_component(chosen, moved, builtin_.release));
  EXPECT_EQ(mode(moved), 0700u);
}

TEST_F(VideoInstall, ChosenFolderAndItsFile) {
  auto dir = video_install_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, testing::default_video_root(env_));

  const fs::path file = testing::video_root_file(env_);
  for (const std::string bad : {"relative", "/", "/a/../b", "/a/b\n"}) {
    write_file(file, bad);
    auto refused = video_install_dir();
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), kFolderRuleText) << bad;
  }
  write_file(file, "/a/\xFF");
  EXPECT_EQ(video_install_dir().error(), "无法读取视频组件安装位置");

  const fs::path elsewhere = env_.root() / "elsewhere" / "corvane-video";
  ASSERT_TRUE(save_video_install_root(file, elsewhere));
  EXPECT_EQ(read_file(file), path_text(elsewhere));
  EXPECT_EQ(testing::folder_names(file.parent_path()), std::vector<std::string>{"mcp-video-root.txt"});
  auto chosen = video_install_dir();
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(path_text(*chosen), path_text(elsewhere));
}

TEST_F(VideoInstall, RelocationCopiesAndVerifies) {
  ASSERT_TRUE(install_package_zip(root(), builtin_.release, builtin_.archive));
  const fs::path target = env_.root() / "new root";
  ASSERT_TRUE(relocate_video_component(root(), target, builtin_.release));
  EXPECT_EQ(testing::folder_names(target), (std::vector<std::string>{"0.3.2", "installed.json"}));
  EXPECT_TRUE(verify_component_files(target / "0.3.2", builtin_.release));
  EXPECT_TRUE(read_installed_release(root()));  // the old root stays

  // A verified copy already there: only its state is written.
  fs::remove(target / "installed.json");
  write_file(target / "0.3.2/extra.txt", "kept");
  ASSERT_TRUE(relocate_video_component(root(), target, builtin_.release));
  EXPECT_EQ(read_file(target / "0.3.2/extra.txt"), "kept");
  EXPECT_TRUE(read_installed_release(target));

  // A damaged copy in the new root is moved aside and copied afresh.
  testing::change_one_byte(target / "0.3.2/NOTICE.txt");
  fs::remove(target / "installed.json");
  ASSERT_TRUE(relocate_video_component(root(), target, builtin_.release));
  EXPECT_TRUE(verify_component_files(target / "0.3.2", builtin_.release));
  const auto names = testing::folder_names(target);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(names[0].starts_with(".damaged-"));
  EXPECT_EQ(read_file(target / names[0] / "extra.txt"), "kept");
  EXPECT_TRUE(read_installed_release(target));

  // A damaged source is not copied.
  write_file(root() / "0.3.2/NOTICE.txt", "changed");
  const fs::path third = env_.root() / "third";
  EXPECT_EQ(relocate_video_component(root(), third, builtin_.release).error(), "MCP 文件校验失败，请重新安装组件");
  EXPECT_EQ(testing::folder_names(third), std::vector<std::string>{});
}

TEST_F(VideoInstall, StagingLeftoversAreRemovedOnlyInsideTheRoot) {
  if (!testing::makes_symbolic_links()) GTEST_SKIP() << testing::kNoSymbolicLinks;
  // A link inside a staging folder is removed as a link; what it points at stays.
  const fs::path outside = env_.root() / "outside";
  write_file(outside / "keep.txt", "keep");
  fs::create_directories(root() / ".staging-x");
  fs::create_directory_symlink(outside, root() / ".staging-x/link");
  remove_staging_folder(root(), root() / ".staging-x");
  EXPECT_FALSE(fs::exists(root() / ".staging-x"));
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
  // A staging path that is a link to a folder elsewhere is left alone.
  fs::create_directory_symlink(outside, root() / ".staging-y");
  remove_staging_folder(root(), root() / ".staging-y");
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
}

TEST_F(VideoInstall, SameRootIgnoresRepeatedAndTrailingSlashes) {
  EXPECT_TRUE(same_root("/a/b", "/a//b/"));
  EXPECT_TRUE(same_root("/a/b", "/a/b"));
  EXPECT_TRUE(same_root("/a/./b", "/a/b"));
  EXPECT_FALSE(same_root("/a/b", "/a/B"));
  EXPECT_FALSE(same_root("/a/b", "/a/b/c"));
  EXPECT_FALSE(same_root("/a/b", "a/b"));
  EXPECT_FALSE(same_root("", ""));
  // The same folder in the system's own separators and in '/'.
  const fs::path folder = env_.root() / "a" / "b";
  EXPECT_TRUE(same_root(utf8_path(path_text(folder)), utf8_path(path_utf8(env_.root()) + "/a//b/")));
}

}  // namespace
}  // namespace corvane::mcp
