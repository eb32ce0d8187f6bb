#include "desktop_code/code_install.h"

#include <gtest/gtest.h>

#include "desktop_code/code_support.h"
#include "lib/common/path_utf8.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/os_error_text.h"
#include "support/temp_env.h"

namespace corvane::desktop_code {
namespace {
namespace fs = std::filesystem;
using test::sha256_hex;
using testing::TempEnv;
using testing::write_file;

class CodeInstall : public ::testing::Test {
 protected:
  fs::path base() const { return fs::canonical(env_.localappdata()); }
  fs::path root() const { return base() / "Claude-3p" / "claude-code"; }
  fs::path version_dir() const { return root() / "2.1.295"; }
  CodePayloadRecord record() const {
    return {"2.1.295", "win32-x64", std::string(64, 'c'), sha256_hex(exe_), exe_.size()};
  }
  void complete_folder() {
    write_file(version_dir() / "claude.exe", exe_);
    write_file(version_dir() / ".verified", std::string(64, 'c'));
    write_file(version_dir() / ".payload",
               "{\"sha256\":\"" + sha256_hex(exe_) + "\",\"size\":" + std::to_string(exe_.size()) + "}");
  }
  TempEnv env_;
  std::string exe_ = "MZ program";
};

TEST_F(CodeInstall, KeepsACompleteFolderOnly) {
  complete_folder();
  auto kept = install_code_component(record(), env_.localappdata());
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_TRUE(kept->reused);
  EXPECT_FALSE(kept->backup);
  EXPECT_EQ(kept->path, path_utf8(version_dir() / "claude.exe"));
  EXPECT_FALSE(fs::exists(root() / ".corvane-code-2.1.295.lock"));

  write_file(version_dir() / ".verified", std::string(64, 'd'));
  EXPECT_EQ(install_code_component(record(), env_.localappdata()).error(),
            "安装包内缺少 Code 离线资源，请安装完整的 Corvane");
  EXPECT_EQ(testing::read_file(version_dir() / ".verified"), std::string(64, 'd'));
  EXPECT_FALSE(fs::exists(root() / ".corvane-code-2.1.295.lock"));
}

TEST_F(CodeInstall, RefusesALinkedVersionFolderBeforeTheLock) {
  if (!testing::makes_symbolic_links()) GTEST_SKIP() << testing::kNoSymbolicLinks;
  // A version folder that is a link is refused even while a stale lock stands.
  fs::create_directories(env_.root() / "elsewhere");
  fs::create_directories(root());
  fs::create_directory_symlink(env_.root() / "elsewhere", version_dir());
  write_file(root() / ".corvane-code-2.1.295.lock", "");
  EXPECT_EQ(install_code_component(record(), env_.localappdata()).error(),
            "组件目录不是普通文件夹，未修改：" + path_utf8(version_dir()));
}

TEST_F(CodeInstall, RefusesBeforeTheLock) {
  fs::create_directories(root());
  write_file(root() / ".corvane-code-2.1.295.lock", "");
  EXPECT_EQ(install_code_component(record(), env_.localappdata()).error(),
            "组件正在准备或上次操作留下锁，请核对后重试：" + testing::os_error_display(17, 80));
  EXPECT_TRUE(fs::exists(root() / ".corvane-code-2.1.295.lock"));

  auto bad = record();
  bad.platform = "win32-arm64";
  EXPECT_EQ(install_code_component(bad, env_.localappdata()).error(), "预置 Code 组件清单无效。");
  bad = record();
  bad.exe_sha256 = "12";
  EXPECT_EQ(install_code_component(bad, env_.localappdata()).error(), "预置 Code 组件清单无效。");
  EXPECT_EQ(install_code_component(record(), "relative/Local").error(), "LOCALAPPDATA 目录无效，未写入组件。");
}

TEST_F(CodeInstall, ValidityOfAFolder) {
  complete_folder();
  EXPECT_TRUE(code_dir_is_valid(version_dir(), record()));
  struct Case {
    const char* what;
    const char* file;
    std::string content;
    bool valid;
  } cases[] = {
      {"line end after the checksum", ".verified", std::string(64, 'c') + "\n", true},
      {"upper-case checksum", ".verified", std::string(64, 'C'), false},
      {"extra keys", ".payload", "{\"size\":10,\"sha256\":\"" + sha256_hex("MZ program") + "\",\"x\":1}", true},
      {"size a text", ".payload", "{\"sha256\":\"" + sha256_hex("MZ program") + "\",\"size\":\"10\"}", false},
      {"size negative", ".payload", "{\"sha256\":\"" + sha256_hex("MZ program") + "\",\"size\":-10}", false},
      {"not JSON", ".payload", "sha256=...", false},
      {"another program", "claude.exe", "MZ programs", false},
  };
  for (const auto& c : cases) {
    complete_folder();
    write_file(version_dir() / c.file, c.content);
    EXPECT_EQ(code_dir_is_valid(version_dir(), record()), c.valid) << c.what;
  }
  // The digest is compared ignoring case.
  write_file(env_.root() / "real.exe", exe_);
  EXPECT_TRUE(file_matches_digest(env_.root() / "real.exe", exe_.size(), test::ascii_upper(sha256_hex(exe_))));
}

TEST_F(CodeInstall, ALinkInPlaceOfTheProgramDoesNotCount) {
  if (!testing::makes_symbolic_links()) GTEST_SKIP() << testing::kNoSymbolicLinks;
  complete_folder();
  write_file(env_.root() / "real.exe", exe_);
  fs::remove(version_dir() / "claude.exe");
  fs::create_symlink(env_.root() / "real.exe", version_dir() / "claude.exe");
  EXPECT_FALSE(code_dir_is_valid(version_dir(), record()));
}

TEST_F(CodeInstall, MarkerTexts) {
  write_file(env_.root() / "m/4096", std::string(4096, 'a'));
  write_file(env_.root() / "m/4097", std::string(4097, 'a'));
  write_file(env_.root() / "m/bad", "\xff");
  EXPECT_EQ(read_marker_text(env_.root() / "m", "4096"), std::string(4096, 'a'));
  EXPECT_EQ(read_marker_text(env_.root() / "m", "4097"), std::nullopt);
  EXPECT_EQ(read_marker_text(env_.root() / "m", "bad"), std::nullopt);
  EXPECT_EQ(read_marker_text(env_.root() / "m", "none"), std::nullopt);
}

TEST_F(CodeInstall, AMarkerThatIsALinkIsNotRead) {
  if (!testing::makes_symbolic_links()) GTEST_SKIP() << testing::kNoSymbolicLinks;
  write_file(env_.root() / "m/4096", std::string(4096, 'a'));
  fs::create_symlink(env_.root() / "m/4096", env_.root() / "m/link");
  EXPECT_EQ(read_marker_text(env_.root() / "m", "link"), std::nullopt);
}

TEST_F(CodeInstall, StageRemovalStaysInItsLane) {
  const fs::path r = env_.root() / "root";
  const fs::path outside = env_.root() / "outside/.corvane-stage-1-2";
  write_file(r / "keep-me/file", "x");
  write_file(outside / "file", "x");
  write_file(r / ".corvane-stage-9-9/file", "x");

  remove_stage_dir(r, r / "keep-me");
  remove_stage_dir(r, outside);
  EXPECT_TRUE(fs::exists(r / "keep-me/file"));
  EXPECT_TRUE(fs::exists(outside / "file"));
  remove_stage_dir(r, r / ".corvane-stage-9-9");
  EXPECT_FALSE(fs::exists(r / ".corvane-stage-9-9"));
}

TEST_F(CodeInstall, StageRemovalLeavesALinkedStage) {
  if (!testing::makes_symbolic_links()) GTEST_SKIP() << testing::kNoSymbolicLinks;
  const fs::path r = env_.root() / "root";
  write_file(env_.root() / "target/file", "x");
  fs::create_directories(r);
  fs::create_directory_symlink(env_.root() / "target", r / ".corvane-stage-link");
  remove_stage_dir(r, r / ".corvane-stage-link");
  EXPECT_TRUE(fs::exists(env_.root() / "target/file"));
  EXPECT_TRUE(fs::is_symlink(r / ".corvane-stage-link"));
}

TEST_F(CodeInstall, PlainFolders) {
  EXPECT_TRUE(ensure_plain_dir(env_.root() / "new"));
  EXPECT_TRUE(fs::is_directory(env_.root() / "new"));
  EXPECT_TRUE(ensure_plain_dir(env_.root() / "new"));
  auto deep = ensure_plain_dir(env_.root() / "a/b/c");  // one level only
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), testing::os_error_display(2, 2));  // ENOENT; ERROR_FILE_NOT_FOUND
  write_file(env_.root() / "file", "x");
  EXPECT_EQ(ensure_plain_dir(env_.root() / "file").error(),
            "组件目录不是普通文件夹，未修改：" + path_utf8(env_.root() / "file"));
}

TEST(CodeSuffix, ProcessAndNanoseconds) {
  const std::string s = work_suffix();
  const std::string pid = std::to_string(platform::process_id()) + "-";
  ASSERT_TRUE(s.starts_with(pid)) << s;
  EXPECT_GT(std::stoull(s.substr(pid.size())), 1700000000000000000ull);
}

}  // namespace
}  // namespace corvane::desktop_code
