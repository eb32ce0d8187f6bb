#include "models/claude_settings.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/os.h"
#include "support/file_mode.h"
#include "support/headless_app.h"
#include "support/shown_path.h"
#include "support/temp_env.h"
#include "support/user_folders.h"

namespace corvane::models {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::HeadlessApp;
using testing::read_file;
using testing::TempEnv;
using testing::write_file;

fs::path settings_file(const TempEnv& env) { return env.home() / ".claude/settings.json"; }

json written(const TempEnv& env) { return json::parse(read_file(settings_file(env))); }

const char* const kModelVars[] = {"ANTHROPIC_MODEL",
                                  "ANTHROPIC_DEFAULT_SONNET_MODEL",
                                  "ANTHROPIC_DEFAULT_SONNET_MODEL_NAME",
                                  "ANTHROPIC_DEFAULT_OPUS_MODEL",
                                  "ANTHROPIC_DEFAULT_OPUS_MODEL_NAME",
                                  "ANTHROPIC_DEFAULT_FABLE_MODEL",
                                  "ANTHROPIC_DEFAULT_FABLE_MODEL_NAME"};

TEST(ClaudeSettings, WritesTheProviderOverAMissingFile) {
  TempEnv env;
  HeadlessApp app;
  json provider = {{"baseUrl", " https://b.test/"}, {"authToken", ""}, {"apiKey", "K"}, {"model", "M"}, {"defaultHaiku", ""}};
  json result = app.value("write_claude_config", {{"provider", provider}});
  EXPECT_EQ(result, (json{{"ok", true}, {"message", "Claude Code 配置已保存并应用。"}, {"file", testing::shown_path(settings_file(env))}}));
  json s = written(env);
  json expected_env = {{"ANTHROPIC_AUTH_TOKEN", "K"}, {"ANTHROPIC_BASE_URL", " https://b.test/"},
                       {"CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS", "1"}, {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}};
  for (const char* v : kModelVars) expected_env[v] = "M";
  EXPECT_EQ(s, (json{{"env", expected_env}, {"hasCompletedOnboarding", true}, {"theme", "dark"}}));
  std::string bytes = read_file(settings_file(env));
  EXPECT_EQ(bytes, s.dump(2));  // sorted keys, two spaces, no final line feed
  if (testing::modes_kept()) {
    EXPECT_EQ(testing::mode_of(settings_file(env)), 0600u);
  }
}

TEST(ClaudeSettings, ModelValues) {
  struct Case {
    const char* name;
    json provider;
    std::initializer_list<std::string_view> fields;
    std::string expected;
  };
  const Case cases[] = {
      {"fable falls back to opus", {{"defaultOpus", "O"}, {"model", "M"}}, {"defaultFable", "defaultOpus", "model"}, "O"},
      {"empty string stops the walk", {{"defaultHaiku", ""}, {"model", "M"}}, {"defaultHaiku", "model"}, ""},
      {"other type passes on", {{"defaultHaiku", 3}, {"model", "M"}}, {"defaultHaiku", "model"}, "M"},
      {"1m suffixes cut and re-added", {{"model", "M [1m] [1M]"}, {"enable1mContext", true}}, {"model"}, "M[1m]"},
      {"1m flag must be boolean", {{"model", "M [1M]"}, {"enable1mContext", "true"}}, {"model"}, "M"},
      {"only blanks and suffix", {{"model", "  [1m]  "}, {"enable1mContext", true}}, {"model"}, ""},
      {"unicode blanks trimmed", {{"model", "\u3000M\u00a0"}}, {"model"}, "M"},
      {"not an object", json("x"), {"model"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(env_model_value(c.provider, c.fields), c.expected);
  }
}

TEST(ClaudeSettings, KeepsTheUsersOwnKeys) {
  TempEnv env;
  HeadlessApp app;
  write_file(settings_file(env), R"js({
    "permissions": {"allow": ["Bash(ls)"]}, "hooks": {"Stop": []}, "statusLine": {"type": "command"},
    "enabledPlugins": {"p@m": true}, "theme": null,
    "env": {"ANTHROPIC_API_KEY": "old", "ANTHROPIC_MODEL": "old-model", "HTTP_PROXY": "http://proxy"}
  })js");
  app.value("write_claude_config",
            {{"provider", {{"apiKey", "K"}, {"baseUrl", "B"}, {"disableNonessentialTraffic", false},
                           {"disableExperimentalBetas", "false"}, {"hasCompletedOnboarding", false}}}});
  json s = written(env);
  EXPECT_EQ(s["permissions"], json::parse(R"js({"allow": ["Bash(ls)"]})js"));
  EXPECT_EQ(s["hooks"], json::parse(R"({"Stop": []})"));
  EXPECT_EQ(s["statusLine"]["type"], "command");
  EXPECT_EQ(s["enabledPlugins"]["p@m"], true);
  EXPECT_TRUE(s["theme"].is_null());
  EXPECT_EQ(s["hasCompletedOnboarding"], false);
  EXPECT_FALSE(s["env"].contains("ANTHROPIC_API_KEY"));
  EXPECT_FALSE(s["env"].contains("ANTHROPIC_MODEL"));
  EXPECT_EQ(s["env"]["HTTP_PROXY"], "http://proxy");
  EXPECT_EQ(s["env"]["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"], "0");
  EXPECT_EQ(s["env"]["CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS"], "1");
}

TEST(ClaudeSettings, ProviderThatIsNotAnObjectAndEnvThatIsNot) {
  TempEnv env;
  write_file(settings_file(env), R"({"env": "text", "theme": "light"})");
  ASSERT_TRUE(write_claude_settings_file(json(nullptr)).ok());
  EXPECT_EQ(written(env), (json{{"env", {{"CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS", "1"}, {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}}},
                                {"hasCompletedOnboarding", true},
                                {"theme", "light"}}));
}

TEST(ClaudeSettings, RefusesAFileItCannotUse) {
  struct Case {
    const char* name;
    std::string content;
    std::string error_part;
  };
  for (const Case& c : {Case{"not json", "{ \"hooks\": ", "parse error"}, Case{"array", "[1]", "Claude Code 配置文件不是 JSON 对象，未写入"},
                        Case{"string", "\"x\"", "Claude Code 配置文件不是 JSON 对象，未写入"},
                        Case{"bad utf8", "{\"a\":\"\xfe\"}", "valid UTF-8"}}) {
    SCOPED_TRACE(c.name);
    TempEnv env;
    HeadlessApp app;
    write_file(settings_file(env), c.content);
    std::string err = app.error("write_claude_config", {{"provider", {{"apiKey", "K"}}}});
    EXPECT_NE(err.find(c.error_part), std::string::npos) << err;
    EXPECT_EQ(read_file(settings_file(env)), c.content);
    EXPECT_FALSE(fs::exists(env.home() / ".claude/settings.json.tmp"));
  }
}

TEST(ClaudeSettings, BlankFileIsAnEmptyObjectAndOwnerBitsAreKept) {
  TempEnv env;
  write_file(settings_file(env), " \n\t ");
  testing::set_mode(settings_file(env), 0640);
  ASSERT_TRUE(write_claude_settings_file({{"apiKey", "K"}}).ok());
  EXPECT_EQ(written(env)["env"]["ANTHROPIC_AUTH_TOKEN"], "K");
  // The file now holds a key: the owner's bits stay, group and other lose theirs.
  if (testing::modes_kept()) {
    EXPECT_EQ(testing::mode_of(settings_file(env)), 0600u);
  }
}

TEST(ClaudeSettings, NoProfileFolderWritesNothing) {
  CORVANE_SKIP_WITH_SYSTEM_USER_FOLDER(Profile);
  TempEnv env;
  env.set("USERPROFILE", std::nullopt);
  env.set("HOME", std::nullopt);
  fs::path cwd = fs::current_path();
  auto r = write_claude_settings_file({{"apiKey", "K"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法确定当前用户目录");
  EXPECT_FALSE(fs::exists(cwd / ".claude/settings.json.tmp"));
}

TEST(ClaudeSettings, FailedReplaceKeepsTheOldFile) {
  TempEnv env;
  write_file(settings_file(env), R"({"mine": 1})");
  fs::create_directories(env.home() / ".claude/settings.json.tmp/x");
  EXPECT_FALSE(write_claude_settings_file({{"apiKey", "K"}}).ok());
  EXPECT_EQ(read_file(settings_file(env)), R"({"mine": 1})");
}

TEST(ClaudeSettings, ReadClaudeConfig) {
  TempEnv env;
  HeadlessApp app;
  EXPECT_EQ(app.value("read_claude_config"), json::object());
  write_file(settings_file(env), "");
  EXPECT_NE(app.error("read_claude_config").find("parse error"), std::string::npos);
  write_file(settings_file(env), "\xEF\xBB\xBF{}");
  EXPECT_NE(app.error("read_claude_config").find("parse error"), std::string::npos);
  write_file(settings_file(env), R"([true])");
  EXPECT_EQ(app.value("read_claude_config"), json::parse("[true]"));
}

}  // namespace
}  // namespace corvane::models
