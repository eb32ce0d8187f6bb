// VS Code in Simplified Chinese: the language pack and the locale in argv.json.
#include "tools/vscode/vscode_locale.h"

#include <gtest/gtest.h>

#include "lib/common/files.h"
#include "lib/common/path_utf8.h"
#include "platform/os.h"
#include "support/user_folders.h"
#include "tools/vscode/vscode_support.h"

namespace corvane::tools::vscode {
namespace {
namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::Standin;
using corvane::testing::write_file;
using nlohmann::json;

const std::string kPackLine = std::string(kLanguagePackId) + "@";
const std::string kZhCn = "{\n  \"locale\": \"zh-cn\"\n}\n";

class VscodeLocale : public test::VscodeTest {
 protected:
  fs::path argv() const { return env_.home() / ".vscode/argv.json"; }
  fs::path backup() const { return env_.home() / ".vscode/argv.json.corvane.bak"; }
  fs::path stored_pack() const {
    return env_.localappdata() / "corvane" / "vscode" / settings().vscode.language_pack.file_name;
  }
};

TEST_F(VscodeLocale, ACurrentPackDownloadsNothing) {
  // Every call gets the same answer, with a version that counts as current, so one listing is
  // enough: no install and no second listing follow.
  Standin code = place_code({{"default", {{"stdout", kPackLine + "1.127.2026070502"}}}});
  serve(settings().vscode.language_pack, "pack");
  corvane::testing::HeadlessApp app;
  EXPECT_EQ(setup_vscode_chinese_locale(app.handle(), launcher_path()), std::nullopt);
  // The package is served all the same, so a needless download would succeed and be counted here
  // instead of failing.
  EXPECT_EQ(requests_for(settings().vscode.language_pack), 0u);
  EXPECT_EQ(code.call_count(), 1u);
  EXPECT_EQ(messages(app), (std::vector<std::string>{"detect 正在检测 VS Code 简体中文语言包…",
                                                     "configure 正在将 VS Code 显示语言设为简体中文…"}));
  EXPECT_EQ(read_file(argv()), kZhCn);
}

TEST_F(VscodeLocale, AnOlderPackIsDownloadedBesideTheProgramsDataAndInstalled) {
  // The expected calls are list, install, list. The first listing reports 1.126.9, which is too
  // old, and call 3 reports the new version, as if the install had worked.
  Standin code = place_code({{"rules", json::array({{{"call", 3}, {"stdout", kPackLine + "1.127.2026070502"}},
                                                    {{"arg", "--list-extensions"}, {"stdout", kPackLine + "1.126.9"}}})}});
  serve(settings().vscode.language_pack, "the language pack");
  corvane::testing::HeadlessApp app;
  EXPECT_EQ(setup_vscode_chinese_locale(app.handle(), launcher_path()), std::nullopt);
  EXPECT_EQ(read_file(stored_pack()), "the language pack");
  const auto runs = code.calls();
  ASSERT_EQ(runs.size(), 3u);
  // Call 2 is the install, and it gets the full path of the stored download.
  EXPECT_EQ(runs[1].args(), (std::vector<std::string>{"--install-extension", path_utf8(stored_pack()), "--force"}));
  EXPECT_EQ(messages(app), (std::vector<std::string>{
                               "detect 正在检测 VS Code 简体中文语言包…",
                               "download 正在从 COS 下载并校验 VS Code 简体中文语言包…",
                               "install 正在通过 VS Code CLI 安装VS Code 简体中文语言包…",
                               "configure 正在将 VS Code 显示语言设为简体中文…",
                           }));

  // Still old after the install; a failed download.
  code.script({{"default", {{"stdout", kPackLine + "1.126.9"}}}});
  EXPECT_EQ(setup_vscode_chinese_locale(app.handle(), launcher_path()),
            "安装后未检测到 VS Code 简体中文语言包，请关闭 VS Code 后重试。");
  EXPECT_EQ(requests_for(settings().vscode.language_pack), 1u);  // the stored copy was reused
  // The stored copy must go first. As the run above shows, a copy with the right digest is used
  // without a request, and the 404 would never be reached.
  fs::remove(stored_pack());
  // No answer is registered for this path, so the server replies 404. The message shows the path
  // still percent-encoded, as it is in the settings.
  settings().vscode.language_pack.url_path = "/%E7%8E%AF%E5%A2%83/gone.vsix";
  EXPECT_EQ(setup_vscode_chinese_locale(app.handle(), launcher_path()),
            std::string("下载失败：HTTP 404 Not Found · https://") + test::kStorageHost + "/%E7%8E%AF%E5%A2%83/gone.vsix");
}

TEST_F(VscodeLocale, WhichArgvJson) {
  const fs::path profile = env_.home();
  const fs::path install = env_.root() / "VSCode";
  struct Case {
    const char* name;
    std::optional<std::string> portable;
    fs::path launcher;
    std::vector<fs::path> folders;
    fs::path expected;
  };
  // The order of precedence: a non-empty VSCODE_PORTABLE wins even with a data folder present,
  // then comes data in the installation, then the profile. For a launcher in bin, data is looked
  // for one level up, so install/bin/code.cmd leads to install/data; for Code.exe it is beside the
  // program. The name bin is compared with case, so BIN/code.cmd doesn't reach install/data and
  // falls back to the profile.
  const std::vector<Case> cases = {
      {"VSCODE_PORTABLE", "/portable/here", install / "bin/code.cmd", {install / "data"}, "/portable/here/argv.json"},
      {"empty VSCODE_PORTABLE is ignored", "", install / "bin/code.cmd", {}, profile / ".vscode/argv.json"},
      {"bin/../data", std::nullopt, install / "bin/code.cmd", {install / "data"}, install / "data/argv.json"},
      {"an executable beside data", std::nullopt, install / "Code.exe", {install / "data"}, install / "data/argv.json"},
      {"a BIN folder is no bin folder", std::nullopt, install / "BIN/code.cmd", {install / "data"}, profile / ".vscode/argv.json"},
      {"insiders", std::nullopt, install / "bin/code-insiders.cmd", {}, profile / ".vscode-insiders/argv.json"},
      {"standard", std::nullopt, install / "bin/code.cmd", {}, profile / ".vscode/argv.json"},
  };
  for (const auto& c : cases) {
    // A data folder left by an earlier case would turn the profile cases into portable ones.
    fs::remove_all(install);
    for (const auto& f : c.folders) fs::create_directories(f);
    // An absent value removes the variable, while the empty string sets it to nothing; the cases
    // cover both.
    env_.set("VSCODE_PORTABLE", c.portable);
    EXPECT_EQ(vscode_argv_path(c.launcher, profile), c.expected) << c.name;
  }
}

TEST_F(VscodeLocale, NoProfileFolderEvenWithAPortableFolder) {
  CORVANE_SKIP_WITH_SYSTEM_USER_FOLDER(Profile);
  place_code({{"default", {{"stdout", kPackLine + "1.127.2026070502"}}}});
  // This alone would be enough to name an argv.json, yet the set-up must refuse without a profile
  // folder and write nothing there.
  env_.set("VSCODE_PORTABLE", path_utf8(env_.root() / "portable"));
  env_.set("USERPROFILE", std::nullopt);
  env_.set("HOME", std::nullopt);
  corvane::testing::HeadlessApp app;
  EXPECT_EQ(setup_vscode_chinese_locale(app.handle(), launcher_path()), "无法定位 VS Code 用户目录");
  EXPECT_FALSE(fs::exists(env_.root() / "portable/argv.json"));
}

TEST_F(VscodeLocale, ArgvContents) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string after;
  };
  const std::string commented = "// VS Code start-up arguments\n{\n  \"locale\": \"en\", /* mine */\n  \"enable-crash-reporter\": false,\n}\n";
  // Output keys are sorted by name, which is why locale moves behind enable-crash-reporter. The
  // locale is compared exactly, so zh-CN and the number 7 are both replaced. Leading byte-order
  // marks are accepted here, even two of them, although parse_vscode_json refuses one.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, kZhCn},
      {"comments and en", commented, "{\n  \"enable-crash-reporter\": false,\n  \"locale\": \"zh-cn\"\n}\n"},
      {"zh-CN is not zh-cn", "{\"locale\": \"zh-CN\"}", kZhCn},
      {"a locale of another type", "{\"locale\": 7}", kZhCn},
      {"byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"locale\": \"en\"}", kZhCn},
  };
  for (const auto& c : cases) {
    // Removes the backup of the previous case along with argv.json; since an existing backup is
    // kept, it would otherwise fail the byte comparison below.
    fs::remove_all(argv().parent_path());
    if (c.before) write_file(argv(), *c.before);
    EXPECT_EQ(set_vscode_argv_locale(argv()), std::nullopt) << c.name;
    EXPECT_EQ(read_file(argv()), c.after) << c.name;
    if (c.before) {
      EXPECT_EQ(read_file(backup()), *c.before) << c.name;  // byte for byte
    } else {
      EXPECT_FALSE(fs::exists(backup())) << c.name;
    }
    // A second run writes nothing, the backup stays.
    const auto stamp = fs::last_write_time(argv());
    // The marker text differs from every input, so a backup written again by the second run would
    // be noticed.
    write_file(backup(), "first backup");
    EXPECT_EQ(set_vscode_argv_locale(argv()), std::nullopt) << c.name;
    EXPECT_EQ(fs::last_write_time(argv()), stamp) << c.name;
    EXPECT_EQ(read_file(backup()), "first backup") << c.name;
  }
}

// The first backup holds the user's own file. A later run must still set the locale, but replacing
// the backup would lose that content.
TEST_F(VscodeLocale, AnOldBackupIsNeverReplaced) {
  write_file(backup(), "from an earlier run");
  write_file(argv(), "{\"locale\": \"en\"}");
  EXPECT_EQ(set_vscode_argv_locale(argv()), std::nullopt);
  EXPECT_EQ(read_file(argv()), kZhCn);
  EXPECT_EQ(read_file(backup()), "from an earlier run");
}

TEST_F(VscodeLocale, RefusedFilesStayAsTheyAre) {
  struct Case {
    const char* name;
    std::string content;
    std::string error;
  };
  // One case for each stage of reading: valid JSON with the wrong top level, bytes that are not
  // UTF-8 (C3 opens a two-byte sequence, which 28 can't continue), and a missing colon.
  const std::vector<Case> cases = {
      {"array", "[\"locale\"]", "VS Code argv.json 顶层格式不是对象，已保留原文件"},
      {"not UTF-8", "{\"locale\": \"\xC3\x28\"}", "读取 VS Code 语言配置失败：文件内容不是有效的 UTF-8 文本"},
      {"unparsable", "{\"locale\" \"en\"}", "VS Code argv.json 格式无法识别，已保留原文件：[json.exception.parse_error.101]"},
  };
  for (const auto& c : cases) {
    write_file(argv(), c.content);
    const auto failed = set_vscode_argv_locale(argv());
    ASSERT_TRUE(failed.has_value()) << c.name;
    // Compared as a prefix because the parser's own details follow the fixed part of the message.
    EXPECT_TRUE(failed->starts_with(c.error)) << c.name << ": " << *failed;
    EXPECT_EQ(read_file(argv()), c.content) << c.name;
    // No backup either: the content has to be accepted before anything is written.
    EXPECT_FALSE(fs::exists(backup())) << c.name;
  }
}

TEST_F(VscodeLocale, FailedWritesKeepTheFileAndNeverLeaveAHalfBackup) {
  const std::string original = "{\"locale\": \"en\"}";
  write_file(argv(), original);
  {
    // The copy is written to a sibling first: a failure there leaves no backup at all.
    const fs::path sibling = backup().parent_path() / (".argv.json.corvane.bak.tmp-" + std::to_string(platform::process_id()));
    ScopedWriteFault fault({sibling, "No space left on device (os error 28)"});
    EXPECT_EQ(set_vscode_argv_locale(argv()), "备份 VS Code 语言配置失败，未修改原文件：No space left on device (os error 28)");
  }
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_EQ(read_file(argv()), original);
  {
    // The first fault ended with its block, so this time the backup succeeds and the write of
    // argv.json itself fails.
    ScopedWriteFault fault({argv(), "No space left on device (os error 28)"});
    EXPECT_EQ(set_vscode_argv_locale(argv()), "写入 VS Code 简体中文设置失败：No space left on device (os error 28)");
  }
  EXPECT_EQ(read_file(argv()), original);
  // The backup made before the failed write stays. It equals the untouched file, so a later run
  // can keep it as it is.
  EXPECT_EQ(read_file(backup()), original);
}

}  // namespace
}  // namespace corvane::tools::vscode
