#include <gtest/gtest.h>

#include "desktop/localization_detection.h"
#include "desktop/localization_run.h"
#include "lib/common/path_utf8.h"
#include "support/asar_fixture.h"
#include "support/headless_app.h"
#include "support/standin.h"
#include "support/file_mode.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
using nlohmann::json;
namespace fs = std::filesystem;

ToolStatus claude(const std::string& version, const fs::path& folder) {
  return ToolStatus{"claude-desktop", true, version, path_utf8(folder)};
}

// Both resource files of a localised install under `resources`.
void chinese_resources(const fs::path& resources) {
  testing::write_file(resources / "ion-dist/i18n/zh-CN.json", "{}");
  testing::write_file(resources / "zh-CN.json", "{}");
}

std::string status_json(const ToolStatus& desktop, const char* status_text) {
  std::optional<json> status;
  if (status_text != nullptr) status = json::parse(status_text);
  return to_json(localization_status_for(desktop, status)).dump();
}

TEST(LocalizationStatus, ReportsEachCaseAsExactJson) {
  testing::TempEnv env;
  const fs::path bare = env.root() / "bare";
  const fs::path localized = env.root() / "localized";
  chinese_resources(localized / "app/resources");
  const fs::path half = env.root() / "half";  // front end only: no zh-CN.json beside ion-dist
  testing::write_file(half / "app/resources/ion-dist/i18n/zh-CN.json", "{}");

  struct Case {
    ToolStatus desktop;
    const char* status;  // the status file's JSON, null: absent
    const char* expected;
  } cases[] = {
      {ToolStatus{"claude-desktop", false, "", ""}, R"({"claudeVersion":"2.31226.1.0"})",
       R"({"claudeInstalled":false,"localized":false,"needsReapply":false,"version":"","localizationRelease":"","message":"请先安装 Claude Desktop"})"},
      {claude("2.31226.1.0", bare), nullptr,
       R"({"claudeInstalled":true,"localized":false,"needsReapply":false,"version":"2.31226.1.0","localizationRelease":"10月","message":"可一键切换为简体中文（自动使用10月汉化程序）"})"},
      {claude("2.31226.1.0", localized), R"({"claudeVersion":"2.31226.1.0","localizationRelease":"10月"})",
       R"({"claudeInstalled":true,"localized":true,"needsReapply":false,"version":"2.31226.1.0","localizationRelease":"10月","message":"简体中文已启用（10月汉化）"})"},
      {claude("2.31226.1.0", half), R"({"claudeVersion":"2.31226.1.0","localizationRelease":"10月"})",
       R"({"claudeInstalled":true,"localized":false,"needsReapply":true,"version":"2.31226.1.0","localizationRelease":"10月","message":"Claude 版本已切换，需要使用匹配版本重新汉化"})"},
      {claude("2.31226.1.0", localized), R"({"claudeVersion":"1.46388.4.0","localizationRelease":"9月"})",
       R"({"claudeInstalled":true,"localized":false,"needsReapply":true,"version":"2.31226.1.0","localizationRelease":"10月","message":"Claude 版本已切换，需要使用匹配版本重新汉化"})"},
      // An unknown label ends the look-up: no fall-back to the recorded version.
      {claude("2.31226.1.0", localized), R"({"claudeVersion":"2.31226.1.0","localizationRelease":"12月"})",
       R"({"claudeInstalled":true,"localized":false,"needsReapply":true,"version":"2.31226.1.0","localizationRelease":"10月","message":"Claude 版本已切换，需要使用匹配版本重新汉化"})"},
      {claude("4.23118.1.0", localized), R"({"claudeVersion":"4.23118.1.0"})",
       R"({"claudeInstalled":true,"localized":true,"needsReapply":false,"version":"4.23118.1.0","localizationRelease":"11月","message":"简体中文已启用（11月汉化）"})"},
      // Trimmed for the release, untrimmed for the match.
      {claude(" 4.23118.1.0 ", localized), R"({"claudeVersion":"4.23118.1.0"})",
       R"({"claudeInstalled":true,"localized":false,"needsReapply":true,"version":" 4.23118.1.0 ","localizationRelease":"11月","message":"Claude 版本已切换，需要使用匹配版本重新汉化"})"},
      {claude(" 4.23118.1.0 ", localized), R"({"claudeVersion":" 4.23118.1.0 "})",
       R"({"claudeInstalled":true,"localized":true,"needsReapply":false,"version":" 4.23118.1.0 ","localizationRelease":"11月","message":"简体中文已启用（11月汉化）"})"},
      {claude("3.0.0", localized), R"({"claudeVersion":"3.0.0"})",
       R"({"claudeInstalled":true,"localized":false,"needsReapply":true,"version":"3.0.0","localizationRelease":"","message":"当前 Claude Desktop 3.0.0 暂无匹配的汉化程序"})"},
      {claude("3.0.0", bare), nullptr,
       R"({"claudeInstalled":true,"localized":false,"needsReapply":false,"version":"3.0.0","localizationRelease":"","message":"当前 Claude Desktop 3.0.0 暂无匹配的汉化程序"})"},
      // Any JSON value counts as a present status, even one that is not an object.
      {claude("2.31226.1.0", localized), "[1]",
       R"({"claudeInstalled":true,"localized":false,"needsReapply":true,"version":"2.31226.1.0","localizationRelease":"10月","message":"Claude 版本已切换，需要使用匹配版本重新汉化"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_json(c.desktop, c.status), c.expected) << c.desktop.version << " " << (c.status ? c.status : "-");
  }
}

TEST(LocalizationStatus, StatusFileThatIsNotJsonCountsAsAbsent) {
  testing::TempEnv env;
  for (const std::string content : {"", "{broken", "\xff\xfe{}"}) {
    testing::write_file(localization_status_path(), content);
    EXPECT_FALSE(read_localization_status().has_value());
    auto status = localization_status_for(claude("2.31226.1.0", env.root()), read_localization_status());
    EXPECT_FALSE(status.needs_reapply);
  }
}

TEST(LocalizationStatus, FindsTheResourcesInEitherFolder) {
  testing::TempEnv env;
  const fs::path root = env.root() / "claude";
  // app/resources has the front end but not the main process file: resources is still tried.
  testing::write_file(root / "app/resources/ion-dist/i18n/zh-CN.json", "{}");
  EXPECT_FALSE(has_chinese_resources(path_utf8(root)));
  chinese_resources(root / "resources");
  EXPECT_TRUE(has_chinese_resources(path_utf8(root)));
  EXPECT_FALSE(has_chinese_resources("  "));
  // A folder where the file should be does not count.
  const fs::path odd = env.root() / "odd";
  fs::create_directories(odd / "resources/ion-dist/i18n/zh-CN.json");
  testing::write_file(odd / "resources/zh-CN.json", "{}");
  EXPECT_FALSE(has_chinese_resources(path_utf8(odd)));
}

TEST(LocalizationStatus, ALinkInPlaceOfTheFileDoesNotCount) {
  if (!testing::makes_symbolic_links()) GTEST_SKIP() << testing::kNoSymbolicLinks;
  testing::TempEnv env;
  const fs::path odd = env.root() / "odd";
  testing::write_file(odd / "resources/ion-dist/i18n/zh-CN.json", "{}");
  testing::write_file(odd / "real.json", "{}");
  fs::create_symlink(odd / "real.json", odd / "resources/zh-CN.json");
  EXPECT_FALSE(has_chinese_resources(path_utf8(odd)));
}

TEST(LocalizationStatus, ReadsThePackedFrontEndFromIonDistAsar) {
  testing::TempEnv env;
  const fs::path root = env.root() / "claude";
  testing::write_file(root / "resources/zh-CN.json", "{}");
  const fs::path archive = root / "resources/ion-dist.asar";
  auto with = [](testing::AsarFixtureFile file) {
    testing::AsarFixture fixture;
    file.path = "i18n/zh-CN.json";
    if (file.content.empty()) file.content = "{\"a\":1}";
    fixture.files.push_back(file);
    return fixture;
  };
  struct Case {
    const char* name;
    testing::AsarFixture fixture;
    bool held;
  } cases[] = {
      {"packed", with({}), true},
      {"plus offset", with({.offset = json("+0")}), true},
      {"unpacked", with({.unpacked = true}), false},
      {"link", with({.extra = {{"link", "elsewhere"}}}), false},
      {"offset not digits", with({.offset = json("0x0")}), false},
      {"offset a number", with({.offset = json(0)}), false},
      {"size zero", with({.size = json(0)}), false},
      {"size fraction", with({.size = json(7.0)}), false},
      {"past the end", with({.size = json(4096)}), false},
      {"huge offset", with({.offset = json("18446744073709551615")}), false},
  };
  for (auto& c : cases) {
    testing::write_asar(archive, c.fixture);
    EXPECT_EQ(has_chinese_resources(path_utf8(root)), c.held) << c.name;
  }
  auto fixture = with({});
  fixture.size_field = 5;
  testing::write_asar(archive, fixture);
  EXPECT_FALSE(has_chinese_resources(path_utf8(root))) << "first integer not 4";
  fixture = with({});
  fixture.json_length = 16 * 1024 * 1024 + 1;
  testing::write_asar(archive, fixture);
  EXPECT_FALSE(has_chinese_resources(path_utf8(root))) << "JSON over 16 MiB";
}

TEST(LocalizationStatus, CommandDetectsThroughPowerShellAndReadsTheStatusFile) {
  testing::TempEnv env;
  const fs::path folder = env.root() / "Claude";
  chinese_resources(folder / "app/resources");
  testing::place_powershell(env, {{"default", {{"stdout", "2.31226.1.0|" + path_utf8(folder) + "\n"}}}});
  testing::write_file(localization_status_path(), R"({"claudeVersion":"2.31226.1.0","localizationRelease":"10月"})");
  testing::HeadlessApp app;
  EXPECT_EQ(app.call("detect_claude_desktop_localization").body,
            R"({"claudeInstalled":true,"localized":true,"needsReapply":false,"version":"2.31226.1.0","localizationRelease":"10月","message":"简体中文已启用（10月汉化）"})");

  set_localization_work_throws(true);
  EXPECT_EQ(app.error("detect_claude_desktop_localization"),
            "检测 Claude Desktop 中文状态失败：localisation work failed on purpose");
  set_localization_work_throws(false);
}

}  // namespace
}  // namespace corvane
