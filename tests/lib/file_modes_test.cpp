// The modes of what the commands write, under the usual umask: configuration, record, log and
// key files are created 0600 and their folders 0700; a secret written into an existing file
// drops group and other bits; the one write seam makes each writer fail with the earlier
// file intact.
#include <filesystem>

#include <gtest/gtest.h>

#include "desktop/desktop_config.h"
#include "desktop_gateway/gateway_server.h"
#include "lib/common/files.h"
#include "lib/common/path_utf8.h"
#include "lib/install_root.h"
#include "models/model_config.h"
#include "models/relay_record.h"
#include "support/file_mode.h"
#include "support/headless_app.h"
#include "support/local_server.h"
#include "support/settings_guard.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::HeadlessApp;
using testing::mode_of;
using testing::read_file;
using testing::write_file;

json relay_provider() {
  return json{{"id", "p1"}, {"name", "GLM"}, {"baseUrl", "https://relay.example/api"}, {"apiKey", "sk-glm"},
              {"model", "glm-4.6"}};
}

class FileModes : public ::testing::Test {
 protected:
  FileModes() { settings().desktop.gateway_port = static_cast<std::uint16_t>(testing::free_port()); }
  testing::SettingsGuard guard_;
  testing::TempEnv env_;
  testing::ScopedUmask umask_{022};
};

TEST_F(FileModes, EveryWrittenFileIsOwnerOnly) {
  if (!testing::keeps_owner_only_access()) GTEST_SKIP() << testing::kNoAccessLists;
  HeadlessApp app;
  app.value("save_model_config", {{"snapshot", {{"providers", {relay_provider()}}}}});
  app.value("write_claude_config", {{"provider", relay_provider()}});
  app.value("set_install_root", {{"path", path_utf8(env_.root() / "tools")}});
  app.value("configure_claude_desktop", {{"provider", relay_provider()}});
  ASSERT_TRUE(save_pellow_auth({{"accessToken", "grant"}, {"user", {{"id", 1}}}}));

  const DesktopConfigPaths desktop = desktop_config_paths();
  const fs::path files[] = {env_.localappdata() / "Corvane/model-config.json",
                            env_.home() / ".claude/settings.json",
                            env_.appdata() / "Corvane/install-root.txt",
                            desktop.official,
                            desktop.third_party,
                            desktop.entry,
                            desktop.index,
                            route_provider_path(),
                            pellow_auth_path()};
  for (const fs::path& file : files) {
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(mode_of(file), 0600u) << file;
  }
  const fs::path folders[] = {env_.localappdata() / "Corvane", env_.home() / ".claude", env_.appdata() / "Corvane",
                              env_.localappdata() / "Claude", env_.localappdata() / "Claude-3p",
                              desktop.entry.parent_path()};
  for (const fs::path& folder : folders) EXPECT_EQ(mode_of(folder), 0700u) << folder;
}

TEST_F(FileModes, SecretsDropGroupAndOtherBitsOfExistingFiles) {
  if (!testing::opens_to_others()) GTEST_SKIP() << testing::kCannotOpenToOthers;
  const DesktopConfigPaths desktop = desktop_config_paths();
  const fs::path settings_json = env_.home() / ".claude/settings.json";
  write_file(settings_json, R"({"theme":"light"})");
  write_file(desktop.entry, "{}");
  write_file(desktop.official, "{}");
  for (const fs::path& file : {settings_json, desktop.entry, desktop.official}) {
    testing::set_mode(file, 0644);
  }
  HeadlessApp app;
  app.value("write_claude_config", {{"provider", relay_provider()}});
  app.value("configure_claude_desktop", {{"provider", relay_provider()}});
  EXPECT_EQ(mode_of(settings_json), 0600u);
  EXPECT_EQ(mode_of(desktop.entry), 0600u);
  // A file that holds no secret keeps its mode.
  EXPECT_EQ(mode_of(desktop.official), 0644u);
}

TEST_F(FileModes, AFailedWriteKeepsEachEarlierFile) {
  HeadlessApp app;
  app.value("save_model_config", {{"snapshot", {{"version", 1}}}});
  app.value("write_claude_config", {{"provider", relay_provider()}});
  app.value("set_install_root", {{"path", path_utf8(env_.root() / "first")}});
  app.value("configure_claude_desktop", {{"provider", relay_provider()}});
  const DesktopConfigPaths desktop = desktop_config_paths();

  struct Case {
    fs::path file;
    std::string command;
    json args;
    std::string error;
  };
  json other = relay_provider();
  other["apiKey"] = "sk-other";
  const Case cases[] = {
      {env_.localappdata() / "Corvane/model-config.json", "save_model_config", {{"snapshot", {{"version", 2}}}},
       "磁盘已满"},
      {env_.home() / ".claude/settings.json", "write_claude_config", {{"provider", other}}, "磁盘已满"},
      {env_.appdata() / "Corvane/install-root.txt", "set_install_root", {{"path", path_utf8(env_.root() / "second")}},
       "保存安装路径失败：磁盘已满"},
      {desktop.entry, "configure_claude_desktop", {{"provider", other}}, "磁盘已满"},
  };
  for (const Case& c : cases) {
    const std::string before = read_file(c.file);
    {
      ScopedWriteFault fault({c.file, "磁盘已满"});
      EXPECT_EQ(app.error(c.command, c.args), c.error) << c.command;
    }
    EXPECT_EQ(read_file(c.file), before) << c.command;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(c.file.parent_path())) ++entries;
    std::size_t expected = 0;
    for (const auto& e : fs::directory_iterator(c.file.parent_path())) {
      expected += path_utf8(e.path().filename()).find(".tmp") == std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(entries, expected) << "no temporary sibling is left beside " << c.file;
  }
  // The route provider file written before the failed entry was rolled back with it.
  auto route = read_route_provider();
  ASSERT_TRUE(route) << route.error();
  EXPECT_EQ(route->api_key, "sk-glm");
  EXPECT_EQ(app.value("get_install_root"), path_utf8(env_.root() / "first"));
}

}  // namespace
}  // namespace corvane
