/*
 * Checks how a provider's data becomes a gateway entry for Claude Desktop, how that entry is
 * written over four JSON files, and how those files are later read back to decide whether the
 * local route is in use. Building either yields an entry or a text for the user, and writing
 * either changes all the files or puts them back. Paths come from the environment and the port
 * from the global settings at the moment of the call, so each test sets up TempEnv before it asks
 * for paths, and tests that change settings hold a SettingsGuard.
 */
#include "desktop/desktop_config.h"

#include <gtest/gtest.h>

#include "lib/common/files.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "support/settings_guard.h"
#include "support/os_error_text.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
using nlohmann::json;
using testing::read_file;
using testing::TempEnv;
using testing::write_file;

// A provider for route mode: trailing slash, blanks around the key and a model that is not a
// Claude one. Direct mode would refuse the model name, so the direct cases bring providers of
// their own.
json relay() {
  return json{{"baseUrl", "https://relay.example/api/"}, {"apiKey", " sk "}, {"model", "glm-4.6"}};
}

// Parsing throws on broken JSON, which fails the test that reads the file.
json read(const std::filesystem::path& p) { return json::parse(read_file(p)); }

TEST(DesktopConfig, PathsFollowLocalAppData) {
  TempEnv env;
  auto p = desktop_config_paths();
  EXPECT_EQ(p.official, env.localappdata() / "Claude/claude_desktop_config.json");
  EXPECT_EQ(p.third_party, env.localappdata() / "Claude-3p/claude_desktop_config.json");
  EXPECT_EQ(p.entry, env.localappdata() / "Claude-3p/configLibrary/00000000-0000-4000-8000-000000286410.json");
  EXPECT_EQ(p.index, env.localappdata() / "Claude-3p/configLibrary/_meta.json");
  EXPECT_EQ(route_provider_path(), env.localappdata() / "Corvane/claude-desktop-route-provider.json");
  // Without the variable the paths become relative instead of failing.
  env.set("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(desktop_config_paths().official, std::filesystem::path("Claude/claude_desktop_config.json"));
  EXPECT_EQ(route_provider_path(), std::filesystem::path("Corvane/claude-desktop-route-provider.json"));
}

TEST(DesktopConfig, RouteModeEntry) {
  TempEnv env;
  testing::SettingsGuard guard;
  // Set before building, because the entry's address is made from the port in force at that
  // moment.
  settings().desktop.gateway_port = 39999;
  auto entry = build_desktop_gateway_settings(relay(), true);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ((*entry)["inferenceGatewayBaseUrl"], "http://127.0.0.1:39999/claude-desktop");
  EXPECT_EQ((*entry)["inferenceGatewayAuthScheme"], "bearer");
  // rfind with position 0 is a prefix test. The key is one with the program's own prefix, not the
  // provider's " sk ", so the provider's key does not reach the desktop configuration.
  EXPECT_EQ((*entry)["inferenceGatewayApiKey"].get<std::string>().rfind("corvane-", 0), 0u);
  EXPECT_EQ((*entry)["inferenceProvider"], "gateway");
  EXPECT_EQ((*entry)["coworkEgressAllowedHosts"], json::array({"*"}));
  EXPECT_EQ((*entry)["disableDeploymentModeChooser"], true);
  // The provider names one model, yet route mode offers four.
  EXPECT_EQ((*entry)["inferenceModels"].size(), 4u);
  EXPECT_FALSE(entry->contains("artifactPreviewIframeOrigin"));
}

// Direct mode hands the provider's address to the desktop program, so it is checked more strictly.
// Plain HTTP passes for localhost but not for [::1]. The bare DeepSeek address gains "/anthropic",
// one that already ends in it just loses the slash, and that host may use a model name that is
// refused elsewhere.
TEST(DesktopConfig, DirectModeEntries) {
  TempEnv env;
  struct Case {
    json provider;
    const char* base_url;  // null: refused with `error`
    const char* error;
  } cases[] = {
      {{{"baseUrl", "http://localhost:8080/"}, {"apiKey", "k"}, {"model", "claude-x"}}, "http://localhost:8080", nullptr},
      {{{"baseUrl", "http://[::1]:8080"}, {"apiKey", "k"}, {"model", "claude-x"}}, nullptr,
       "Claude Desktop 直连要求使用 HTTPS；只有 localhost/127.0.0.1 可以使用 HTTP。"},
      {{{"baseUrl", "https://api.deepseek.com/"}, {"apiKey", "k"}, {"model", "deepseek-chat"}},
       "https://api.deepseek.com/anthropic", nullptr},
      {{{"baseUrl", "https://api.deepseek.com/anthropic/"}, {"apiKey", "k"}, {"model", "deepseek-chat"}},
       "https://api.deepseek.com/anthropic", nullptr},
      {{{"baseUrl", "https://API.deepseek.com/v2"}, {"apiKey", "k"}, {"model", "claude-x"}},
       "https://API.deepseek.com/v2", nullptr},
      {{{"baseUrl", "  "}, {"apiKey", "k"}}, nullptr, "请先填写供应商 URL 和 API Key。"},
      {{{"baseUrl", "https://x.example"}, {"model", "claude-x"}}, nullptr, "请先填写供应商 URL 和 API Key。"},
      {{{"baseUrl", "https://x.example"}, {"apiKey", "k"}, {"model", "gpt-5"}}, nullptr,
       "Claude Desktop 直连要求 Claude 模型名；非 Claude 模型需要网关支持服务器端 Claude 别名映射。DeepSeek "
       "官方 Anthropic 接口可直接使用。"},
  };
  for (const auto& c : cases) {
    auto entry = build_desktop_gateway_settings(c.provider, false);
    if (c.base_url != nullptr) {
      ASSERT_TRUE(entry) << c.provider.dump() << ": " << entry.error();
      EXPECT_EQ((*entry)["inferenceGatewayBaseUrl"], c.base_url);
      EXPECT_EQ((*entry)["inferenceGatewayApiKey"], "k");
    } else {
      ASSERT_FALSE(entry) << c.provider.dump();
      EXPECT_EQ(entry.error(), c.error);
    }
  }
  // The provider's own authScheme counts in direct mode. In route mode the desktop program talks
  // to the local gateway, which uses "bearer" whatever the provider says.
  json keyed = {{"baseUrl", "https://x.example"}, {"apiKey", "k"}, {"model", "claude-x"}, {"authScheme", "x-api-key"}};
  EXPECT_EQ((*build_desktop_gateway_settings(keyed, false))["inferenceGatewayAuthScheme"], "x-api-key");
  EXPECT_EQ((*build_desktop_gateway_settings(keyed, true))["inferenceGatewayAuthScheme"], "bearer");
}

TEST(DesktopConfig, ArtifactPreviewOrigin) {
  TempEnv env;
  struct Case {
    const char* origin;
    const char* written;  // null: key left out (when error is null) or refused
    const char* error;
  } cases[] = {
      {"https://preview.example/", "https://preview.example", nullptr},
      {"https://preview.example/sub/", "https://preview.example/sub", nullptr},
      {"   ", nullptr, nullptr},
      {"http://preview.example", nullptr, "Artifact preview iframe origin 必须是 HTTPS 来源。"},
      {"preview", nullptr, "Artifact preview iframe origin 格式不正确。"},
  };
  // Three outcomes: a bad origin refuses the whole entry, a good one is written without its
  // trailing slash but with its path, and blanks count as not set, so the key is left out.
  for (const auto& c : cases) {
    json p = relay();
    p["artifactPreviewIframeOrigin"] = c.origin;
    auto entry = build_desktop_gateway_settings(p, true);
    if (c.error != nullptr) {
      ASSERT_FALSE(entry) << c.origin;
      EXPECT_EQ(entry.error(), c.error);
    } else if (c.written != nullptr) {
      ASSERT_TRUE(entry) << entry.error();
      EXPECT_EQ((*entry)["artifactPreviewIframeOrigin"], c.written);
    } else {
      ASSERT_TRUE(entry);
      EXPECT_FALSE(entry->contains("artifactPreviewIframeOrigin"));
    }
  }
}

TEST(DesktopConfig, WritesTheFourFilesKeepingOtherKeys) {
  TempEnv env;
  auto p = desktop_config_paths();
  // The starting state has a foreign key that must survive, a file that is not JSON and is
  // replaced by a fresh object, and an index that lists the profile twice.
  write_file(p.official, R"({"deploymentMode":"1p","theme":"dark"})");
  write_file(p.third_party, "not json");
  write_file(p.index, R"({"appliedId":"other","entries":[{"id":"00000000-0000-4000-8000-000000286410","name":"old"},
    {"id":"a","name":"A"},{"id":"00000000-0000-4000-8000-000000286410"},{"id":"00000000-0000-4000-8000-00000028641A"},
    {"id":"b"}],"keep":1})");
  json entry = *build_desktop_gateway_settings(relay(), true);
  auto written = write_desktop_config(p, entry);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, path_utf8(p.entry));
  EXPECT_EQ(read(p.official), json({{"deploymentMode", "3p"}, {"theme", "dark"}}));
  EXPECT_EQ(read(p.third_party), json({{"deploymentMode", "3p"}}));
  EXPECT_EQ(read(p.entry), entry);
  // Both old entries of the profile go and a single new one is added at the end, while the others
  // keep their order. The id ending in 41A differs from the profile's only in its last characters
  // and must stay, so ids are compared whole.
  EXPECT_EQ(read(p.index), json::parse(R"({"appliedId":"00000000-0000-4000-8000-000000286410","keep":1,"entries":[
    {"id":"a","name":"A"},{"id":"00000000-0000-4000-8000-00000028641A"},{"id":"b"},
    {"id":"00000000-0000-4000-8000-000000286410","name":"Corvane"}]})"));
  // Files are written pretty-printed with sorted keys.
  EXPECT_EQ(read_file(p.official), "{\n  \"deploymentMode\": \"3p\",\n  \"theme\": \"dark\"\n}");

  // An "entries" value that is not a list is replaced by a list with just the profile.
  write_file(p.index, R"({"entries":"nope"})");
  ASSERT_TRUE(write_desktop_config(p, entry));
  EXPECT_EQ(read(p.index)["entries"], json::parse(R"([{"id":"00000000-0000-4000-8000-000000286410","name":"Corvane"}])"));
}

TEST(DesktopConfig, RollsBackWhenTheIndexCannotBeWritten) {
  TempEnv env;
  auto p = desktop_config_paths();
  // The odd spacing and the final newline are deliberate: a rollback that went through a JSON
  // parser would lose them, so the comparison below shows that the raw bytes come back.
  write_file(p.official, "{ \"deploymentMode\" : \"1p\" }\n");
  write_file(p.index, "{\"entries\":[]}");
  set_write_fault(WriteFault{p.index, "磁盘已满"});
  auto written = write_desktop_config(p, *build_desktop_gateway_settings(relay(), true));
  // Cleared before the first ASSERT, which would leave the test at once and let the fault reach
  // later tests.
  set_write_fault(std::nullopt);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "磁盘已满");
  EXPECT_EQ(read_file(p.official), "{ \"deploymentMode\" : \"1p\" }\n");
  // Files that did not exist before are removed again, not left empty.
  EXPECT_FALSE(std::filesystem::exists(p.third_party));
  EXPECT_FALSE(std::filesystem::exists(p.entry));
  EXPECT_EQ(read_file(p.index), "{\"entries\":[]}");
}

TEST(DesktopConfig, UnreadableSnapshotWritesNothing) {
  TempEnv env;
  auto p = desktop_config_paths();
  // The old contents are taken before anything is written. A folder cannot be read as a file, so
  // the call stops there and the official file is never created.
  std::filesystem::create_directories(p.entry);  // a folder where the entry file belongs
  auto written = write_desktop_config(p, json::object());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), testing::os_error_display(21, 5));  // EISDIR; ERROR_ACCESS_DENIED
  EXPECT_FALSE(std::filesystem::exists(p.official));
}

TEST(DesktopConfig, UsesLocalRoute) {
  TempEnv env;
  testing::SettingsGuard guard;
  const auto saved_port = settings().desktop.gateway_port;
  auto p = desktop_config_paths();
  auto route = route_provider_path();
  const std::string url = local_gateway_url();
  // Writes the three files the check reads, so that each step below differs from the accepted
  // state in one value.
  auto configure = [&](const std::string& mode, const std::string& applied, const std::string& base) {
    write_file(p.third_party, json{{"deploymentMode", mode}}.dump());
    write_file(p.index, json{{"appliedId", applied}}.dump());
    write_file(p.entry, json{{"inferenceGatewayBaseUrl", base}}.dump());
  };
  write_file(route, "{}");
  configure("3p", kDesktopProfileId, url);
  EXPECT_TRUE(desktop_uses_local_route(p, route));
  // Comparisons are exact: "3P" is not "3p", and an address with an added slash is not the local
  // one.
  configure("3P", kDesktopProfileId, url);
  EXPECT_FALSE(desktop_uses_local_route(p, route));
  configure("3p", "other", url);
  EXPECT_FALSE(desktop_uses_local_route(p, route));
  configure("3p", kDesktopProfileId, url + "/");
  EXPECT_FALSE(desktop_uses_local_route(p, route));
  configure("3p", kDesktopProfileId, url);
  settings().desktop.gateway_port = 1234;  // the check follows the configured port
  EXPECT_FALSE(desktop_uses_local_route(p, route));
  // Put back so that the last two refusals come from the route file alone: first it is missing,
  // then a folder has its name.
  settings().desktop.gateway_port = saved_port;
  std::filesystem::remove(route);
  EXPECT_FALSE(desktop_uses_local_route(p, route));
  std::filesystem::create_directories(route);
  EXPECT_FALSE(desktop_uses_local_route(p, route));
}

}  // namespace
}  // namespace corvane
