#include <gtest/gtest.h>

#include "desktop/desktop_localization.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
using nlohmann::json;

TEST(LocalizationRelease, ForVersionComparesTheTrimmedTextWhole) {
  struct Case {
    const char* version;
    const char* release;  // null: no release
  } cases[] = {
      {"1.46388.4.0", "9月"},   {"2.31226.1.0", "10月"},   {"4.23118.1.0", "11月"},
      {" 4.23118.1.0\n", "11月"}, {"4.23118.1", nullptr}, {"4.23118.1.0.0", nullptr},
      {"", nullptr},            {"v2.31226.1.0", nullptr},
  };
  for (const auto& c : cases) {
    auto found = localization_release_for_version(c.version);
    if (c.release) {
      ASSERT_TRUE(found) << c.version;
      EXPECT_EQ(found.value(), c.release);
    } else {
      EXPECT_FALSE(found) << c.version;
    }
  }
  EXPECT_EQ(localization_release_for_version("  3.0.0 ").error(),
            "当前 Claude Desktop 3.0.0 暂无匹配的汉化程序，请在 Corvane 中安装受支持的 9月、10月或 11月版本后重试。");
}

TEST(LocalizationRelease, FromStatusPrefersTheRecordedRelease) {
  struct Case {
    const char* status;
    const char* release;  // null: none
  } cases[] = {
      {R"({"localizationRelease":"10月","claudeVersion":"4.23118.1.0"})", "10月"},
      // Any other text ends the look-up: no fall-back to the version.
      {R"({"localizationRelease":"12月","claudeVersion":"2.31226.1.0"})", nullptr},
      {R"({"localizationRelease":7,"claudeVersion":"4.23118.1.0"})", "11月"},
      {R"({"claudeVersion":"4.23118.1.0"})", "11月"},
      {R"({"claudeVersion":"9.9"})", nullptr},
      {R"({"claudeVersion":1})", nullptr},
      {R"(["10月"])", nullptr},
      {R"("10月")", nullptr},
      {"null", nullptr},
  };
  for (const auto& c : cases) {
    auto found = localization_release_from_status(json::parse(c.status));
    if (c.release) {
      ASSERT_TRUE(found) << c.status;
      EXPECT_EQ(*found, c.release);
    } else {
      EXPECT_FALSE(found) << c.status;
    }
  }
}

TEST(LocalizationRelease, StatusFileLiesInTheLocalisationFolder) {
  testing::TempEnv env;
  EXPECT_EQ(localization_dir(), env.localappdata() / "Corvane" / "claude-zh");
  EXPECT_EQ(localization_status_path(), env.localappdata() / "Corvane" / "claude-zh" / "status.json");

  EXPECT_FALSE(read_localization_status());
  struct Case {
    std::string bytes;
    bool present;
  } cases[] = {
      {R"({"claudeVersion":"2.31226.1.0"})", true},
      {"[1,2]", true},
      {"  null \n", true},
      {"", false},
      {"{\"claudeVersion\":", false},
      {"\"\xff\"", false},
  };
  for (const auto& c : cases) {
    testing::write_file(localization_status_path(), c.bytes);
    EXPECT_EQ(read_localization_status().has_value(), c.present) << c.bytes;
  }

  env.set("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(localization_dir(), std::filesystem::path("Corvane") / "claude-zh");
}

TEST(LocalizationRelease, StatusJsonKeepsItsKeyOrder) {
  LocalizationStatus status{true, false, true, "2.31226.1.0", "10月", "Claude 版本已切换，需要使用匹配版本重新汉化"};
  EXPECT_EQ(to_json(status).dump(),
            R"({"claudeInstalled":true,"localized":false,"needsReapply":true,"version":"2.31226.1.0",)"
            R"("localizationRelease":"10月","message":"Claude 版本已切换，需要使用匹配版本重新汉化"})");
}

}  // namespace
}  // namespace corvane
