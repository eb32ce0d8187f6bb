#include "models/model_config.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/credentials.h"
#include "support/credential_protection.h"
#include "support/headless_app.h"
#include "support/temp_env.h"

namespace corvane::models {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::HeadlessApp;
using testing::read_file;
using testing::TempEnv;
using testing::write_file;

fs::path config_file(const TempEnv& env) { return env.localappdata() / "Corvane/model-config.json"; }

json provider(const std::string& key) {
  return json{{"id", "p1"}, {"name", "n"}, {"baseUrl", "https://x.test"}, {"apiKey", key}, {"authToken", key},
              {"extra", {{"nested", {1, 2}}}}};
}

TEST(ModelConfig, SavedKeysAreProtectedAndReadBackPlain) {
  TempEnv env;
  HeadlessApp app;
  json snapshot = {{"version", 2},
                   {"providers", {provider("sk-code-1"), provider("sk-code-2")}},
                   {"active", provider("sk-code-1")},
                   {"desktopProviders", {provider("sk-desk")}},
                   {"desktopActive", nullptr},
                   {"ccSwitchActive", provider("sk-switch")},
                   {"unknownTop", {{"zeta", 1}, {"alpha", {{"apiKey", "not-a-provider"}}}}}};
  json saved = app.value("save_model_config", {{"snapshot", snapshot}});
  EXPECT_EQ(saved, (json{{"ok", true}, {"message", "模型配置已安全保存。"}}));

  std::string bytes = read_file(config_file(env));
  for (const char* key : {"sk-code-1", "sk-code-2", "sk-desk", "sk-switch"}) EXPECT_EQ(bytes.find(key), std::string::npos) << key;
  EXPECT_NE(bytes.find(platform::user_protection_available() ? kUserSecretMark : kSecretMark), std::string::npos);
  EXPECT_NE(bytes.back(), '\n');
  // Keys outside the provider records are the page's own and stay as they are.
  EXPECT_NE(bytes.find("not-a-provider"), std::string::npos);

  EXPECT_EQ(app.value("read_model_config"), snapshot);
}

TEST(ModelConfig, FileFormatAndRefusedSnapshots) {
  TempEnv env;
  HeadlessApp app;
  EXPECT_EQ(app.value("read_model_config"), json::object());
  for (const json& bad : {json::array(), json("x"), json(nullptr)}) {
    EXPECT_EQ(app.error("save_model_config", {{"snapshot", bad}}), "模型配置数据格式不正确");
    EXPECT_FALSE(fs::exists(config_file(env)));
  }
  app.value("save_model_config", {{"snapshot", {{"version", 2}, {"providers", json::array()}, {"active", nullptr}}}});
  EXPECT_EQ(read_file(config_file(env)), "{\n  \"active\": null,\n  \"providers\": [],\n  \"version\": 2\n}");
  EXPECT_FALSE(fs::exists(env.localappdata() / "Corvane/model-config.json.tmp"));
}

TEST(ModelConfig, OlderPlainFileReadsAndIsProtectedOnNextSave) {
  TempEnv env;
  HeadlessApp app;
  write_file(config_file(env), R"({"providers":[{"apiKey":"plain-old","authToken":"plain-old"}],"active":null})");
  json read = app.value("read_model_config");
  EXPECT_EQ(read["providers"][0]["apiKey"], "plain-old");
  app.value("save_model_config", {{"snapshot", read}});
  EXPECT_EQ(read_file(config_file(env)).find("plain-old"), std::string::npos);
  EXPECT_EQ(app.value("read_model_config"), read);
}

TEST(ModelConfig, ReadErrorsAreAnswered) {
  struct Case {
    const char* name;
    std::string content;
    const char* expect_in_error;
  };
  for (const Case& c : {Case{"empty", "", "parse error"}, Case{"bad utf8", "{\"a\":\"\xff\"}", "valid UTF-8"},
                        Case{"bom", "\xEF\xBB\xBF{}", "parse error"}}) {
    SCOPED_TRACE(c.name);
    TempEnv env;
    HeadlessApp app;
    write_file(config_file(env), c.content);
    EXPECT_NE(app.error("read_model_config").find(c.expect_in_error), std::string::npos);
  }
  TempEnv env;
  HeadlessApp app;
  write_file(config_file(env), "[1,2]");
  EXPECT_EQ(app.value("read_model_config"), json::parse("[1,2]"));
  // A path that exists but cannot be read as a file answers the error, not an empty object.
  fs::remove(config_file(env));
  fs::create_directories(config_file(env));
  EXPECT_FALSE(app.error("read_model_config").empty());
}

TEST(ModelConfig, UnreadableKeyFileFailsReadAndSaveAndKeepsTheFile) {
  CORVANE_SKIP_WHERE_THE_SYSTEM_PROTECTS_CREDENTIALS();
  TempEnv env;
  HeadlessApp app;
  app.value("save_model_config", {{"snapshot", {{"providers", {provider("sk-a")}}}}});
  std::string before = read_file(config_file(env));
  auto key = *credential_key_path();
  fs::remove(key);
  fs::create_directories(key);
  EXPECT_TRUE(app.error("read_model_config").starts_with(kKeyUnreadableText));
  EXPECT_TRUE(app.error("save_model_config", {{"snapshot", {{"providers", {provider("sk-b")}}}}})
                  .starts_with(kKeyUnreadableText));
  EXPECT_EQ(read_file(config_file(env)), before);
  EXPECT_FALSE(fs::exists(env.localappdata() / "Corvane/model-config.json.tmp"));
}

TEST(ModelConfig, FailedReplaceKeepsTheOldFile) {
  TempEnv env;
  ASSERT_TRUE(save_model_config_file({{"version", 1}}).ok());
  std::string before = read_file(config_file(env));
  // A folder where the temporary sibling goes makes the write fail.
  fs::create_directories(env.localappdata() / "Corvane/model-config.json.tmp/x");
  EXPECT_FALSE(save_model_config_file({{"version", 2}}).ok());
  EXPECT_EQ(read_file(config_file(env)), before);
}

TEST(ModelConfig, ReaderNeverFindsTheFileMissingDuringSaves) {
  TempEnv env;
  ASSERT_TRUE(save_model_config_file({{"providers", {provider("k0")}}}).ok());
  std::atomic<bool> done{false};
  std::atomic<int> misses{0}, reads{0};
  std::string first_miss;  // written by the reader only, read after it has ended
  std::thread reader([&] {
    while (!done) {
      try {
        auto r = read_model_config_file();
        if (!r.ok() || !r->is_object() || !r->contains("providers")) {
          if (misses++ == 0) first_miss = r.ok() ? r->dump() : r.error();
        }
      } catch (const std::exception& e) {
        if (misses++ == 0) first_miss = std::string("exception: ") + e.what();
      }
      ++reads;
    }
  });
  // Whatever ends the saves, the reader ends before the test does (a thread left running would
  // end the whole process, and with it every line of its report).
  std::string failed_save;
  for (int i = 0; i < 200 && failed_save.empty(); ++i) {
    auto saved = save_model_config_file({{"providers", {provider("k" + std::to_string(i))}}});
    if (!saved.ok()) failed_save = "save " + std::to_string(i) + ": " + saved.error();
  }
  done = true;
  reader.join();
  EXPECT_EQ(failed_save, "");
  EXPECT_EQ(misses.load(), 0) << first_miss;
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace corvane::models
