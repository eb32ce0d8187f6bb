// The three VS Code user settings in every settings file: which files, what is kept, what a
// failure leaves behind.
#include "tools/vscode/vscode_user_settings.h"

#include <gtest/gtest.h>

#include "lib/common/files.h"
#include "support/file_mode.h"
#include "support/user_folders.h"
#include "tools/vscode/vscode_support.h"

namespace corvane::tools::vscode {
namespace {
namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::write_file;
using nlohmann::json;

// Runs update_vscode_settings on temporary user folders and reads back every settings file it
// should or should not have touched. The update collects the user folders, lists their settings
// files in a fixed order and rewrites them one by one, setting three keys and keeping the rest. A
// file it can't read, or a failed write, ends the run with an error and leaves that file
// unchanged. This constant is the result for a missing or empty-object file: keys sorted, two
// spaces of indent, a final line feed.
const std::string kWritten =
    "{\n  \"chat.disableAIFeatures\": true,\n  \"security.workspace.trust.enabled\": false,\n"
    "  \"workbench.colorTheme\": \"Light 2026\"\n}\n";

class VscodeUserSettings : public test::VscodeTest {
 protected:
  fs::path roaming() const { return env_.appdata(); }
};

TEST_F(VscodeUserSettings, WhichFilesAreWritten) {
  // Nothing there yet: Code/User/settings.json is made with the three keys; Insiders only when present.
  ASSERT_TRUE(update_vscode_settings(launcher_path()).ok());
  EXPECT_EQ(read_file(user_settings()), kWritten);
  EXPECT_FALSE(fs::exists(roaming() / "Code - Insiders"));

  // Insiders, a portable installation two levels above the launcher, and existing profile files.
  write_file(roaming() / "Code - Insiders/User/settings.json", "{}");
  // The launcher is install_dir()/bin/code.cmd, so two levels up is install_dir(), whose data
  // folder marks the portable installation.
  write_file(install_dir() / "data/user-data/User/settings.json", "{\"x\": 1}");
  // A comment and a trailing comma are accepted on reading; the rewritten file is plain JSON,
  // which the strict json::parse below relies on.
  write_file(roaming() / "Code/User/profiles/p1/settings.json", "{// c\n\"y\": 2,}");
  fs::create_directories(roaming() / "Code/User/profiles/p2");  // no settings.json: none is made
  ASSERT_TRUE(update_vscode_settings(launcher_path()).ok());
  EXPECT_EQ(read_file(roaming() / "Code - Insiders/User/settings.json"), kWritten);
  EXPECT_EQ(json::parse(read_file(install_dir() / "data/user-data/User/settings.json"))["x"], 1);
  EXPECT_EQ(json::parse(read_file(roaming() / "Code/User/profiles/p1/settings.json"))["y"], 2);
  EXPECT_FALSE(fs::exists(roaming() / "Code/User/profiles/p2/settings.json"));

  const auto files = vscode_settings_files(vscode_user_folders(roaming(), launcher_path()));
  // Folders sorted by path, each folder's file before its profiles.
  const std::vector<fs::path> expected{install_dir() / "data/user-data/User/settings.json", user_settings(),
                                       roaming() / "Code/User/profiles/p1/settings.json",
                                       roaming() / "Code - Insiders/User/settings.json"};
  // The order holds for paths compared name by name, where Code comes before Code - Insiders.
  // Compared as plain text, the space would sort before the slash and put Insiders first.
  EXPECT_EQ(files, expected);
}

TEST_F(VscodeUserSettings, OtherKeysStayCommentsGoAndASecondRunIsByteStable) {
  // The theme already has another value and must be replaced, while the font size and the nested
  // object must survive.
  write_file(user_settings(),
             "{\n  // my theme\n  \"workbench.colorTheme\": \"Dark\",\n  \"editor.fontSize\": 15,\n"
             "  \"z\": {\"b\": 1, \"a\": 2},\n}\n");
  ASSERT_TRUE(update_vscode_settings(launcher_path()).ok());
  const std::string first = read_file(user_settings());
  // Keys are sorted at every level, so b and a inside z change places too. That fixed order is
  // what lets the second run give the same bytes.
  EXPECT_EQ(first,
            "{\n  \"chat.disableAIFeatures\": true,\n  \"editor.fontSize\": 15,\n"
            "  \"security.workspace.trust.enabled\": false,\n  \"workbench.colorTheme\": \"Light 2026\",\n"
            "  \"z\": {\n    \"a\": 2,\n    \"b\": 1\n  }\n}\n");
  ASSERT_TRUE(update_vscode_settings(launcher_path()).ok());
  EXPECT_EQ(read_file(user_settings()), first);
}

TEST_F(VscodeUserSettings, UnreadableFilesAreRefusedAndLeftAsTheyAre) {
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // a leading '~' means "starts with"
  };
  // An empty file is an error, although a missing one is created. A byte-order mark is refused
  // here, while the argv.json rewrite accepts it. In the last case the brace is level 1 and the
  // first bracket is level 2 at column 7, so level 513 is at column 7 + 511 = 518.
  const std::vector<Case> cases = {
      {"array", "[1, 2]", "VS Code settings.json 顶层格式不是对象"},
      {"empty", "", "~VS Code settings.json 格式无法识别，请先修复该文件：[json.exception.parse_error"},
      {"white space", " \n ", "~VS Code settings.json 格式无法识别，请先修复该文件：[json.exception.parse_error"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "~VS Code settings.json 格式无法识别，请先修复该文件：[json.exception.parse_error"},
      {"not UTF-8", "{\"a\": \"\xFF\"}", "读取 VS Code settings.json 失败：文件内容不是有效的 UTF-8 文本"},
      {"too deep", "{\"a\": " + std::string(600, '[') + std::string(600, ']') + "}",
       "VS Code settings.json 格式无法识别，请先修复该文件：JSON 嵌套层级超过 512（第 1 行，第 518 列）"},
  };
  for (const auto& c : cases) {
    write_file(user_settings(), c.content);
    auto r = update_vscode_settings(launcher_path());
    ASSERT_FALSE(r.ok()) << c.name;
    // The marker is cut off before comparing; it stands where the parser's own details follow the
    // fixed text.
    if (c.error.starts_with("~")) {
      EXPECT_TRUE(r.error().starts_with(c.error.substr(1))) << c.name << ": " << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
    EXPECT_EQ(read_file(user_settings()), c.content) << c.name;
  }
}

TEST_F(VscodeUserSettings, AFailedWriteStopsTheRunAndKeepsTheFile) {
  const fs::path first = roaming() / "Code/User/settings.json";
  const fs::path second = roaming() / "Code/User/profiles/p/settings.json";
  const fs::path third = roaming() / "Code - Insiders/User/settings.json";
  for (const auto& f : {first, second, third}) write_file(f, "{\"keep\": true}");
  // The rest of the test depends on this order: the fault must hit the middle file, with one file
  // before it and one after.
  ASSERT_EQ(vscode_settings_files(vscode_user_folders(roaming(), launcher_path())),
            (std::vector<fs::path>{first, second, third}));
  {
    ScopedWriteFault fault({second, "No space left on device (os error 28)"});
    auto r = update_vscode_settings(launcher_path());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "写入 VS Code settings.json 失败：No space left on device (os error 28)");
  }
  // Nothing is rolled back: the file written before the failure keeps its new settings, and the
  // one after it is never reached.
  EXPECT_EQ(json::parse(read_file(first))["workbench.colorTheme"], "Light 2026");
  EXPECT_EQ(read_file(second), "{\"keep\": true}");
  EXPECT_EQ(read_file(third), "{\"keep\": true}");
}

TEST_F(VscodeUserSettings, ALinkedSettingsFileStaysALinkAndKeepsItsMode) {
  CORVANE_SKIP_WITHOUT_LINKS();
  // The mode check at the end compares group and other bits, so it means nothing where those are
  // not kept.
  if (!corvane::testing::has_group_and_other_bits()) GTEST_SKIP() << corvane::testing::kModesNotKept;
  const fs::path real = env_.root() / "dotfiles/vscode-settings.json";
  write_file(real, "{}");
  // Mode 0640 differs from the common defaults 0644 and 0600, so a target made anew with default
  // permissions would normally show.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directories(user_settings().parent_path());
  fs::create_symlink(real, user_settings());
  ASSERT_TRUE(update_vscode_settings(launcher_path()).ok());
  // Renaming a new file over this path would replace the link with a regular file; the write has
  // to go to the link's target.
  EXPECT_TRUE(fs::is_symlink(user_settings()));
  EXPECT_EQ(read_file(real), kWritten);
  // perms::all masks the result to the nine permission bits, leaving out set-user-id and the like.
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(VscodeUserSettings, NoRoamingFolder) {
  CORVANE_SKIP_WITH_SYSTEM_USER_FOLDER(RoamingAppData);
  // With all three variables unset no configuration folder can be found from the environment, and
  // the update must report that instead of choosing some other place.
  env_.set("APPDATA", std::nullopt);
  env_.set("HOME", std::nullopt);
  env_.set("XDG_CONFIG_HOME", std::nullopt);
  auto r = update_vscode_settings(launcher_path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法定位 VS Code 用户配置目录");
}

}  // namespace
}  // namespace corvane::tools::vscode
