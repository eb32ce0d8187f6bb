// As a user and Claude Code would meet it: corvane-invoke installs the built-in video package
// and saves its settings with the real Node.js 22; the SDK client starts the server from the
// written entry and lists its tools; the Claude Code CLI reports the server connected.
#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "mcp/claude_json.h"
#include "mcp/path_text.h"
#include "platform/os.h"
#include "support/temp_env.h"
#include "support/test_node.h"
#include "node_wrapper.h"
#include "build_paths.h"

namespace corvane::mcp {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Runs the built-in package through separate processes that share one temporary home, each relying
// on what the one before left on disk. The invoke program places the component and writes
// .claude.json; a small client and then the Claude Code CLI read that same file and start the
// server from it. The programs may print other lines before their answer, so the text after the
// last inner newline is taken as the JSON: "log\n{}\n\n" gives "{}", and empty text stays empty.
std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

TEST(VideoEndToEnd, SavedEntryRunsTheServerForClaudeCode) {
  const auto test_node = testing::test_node();
  if (!test_node) GTEST_SKIP() << testing::test_node_missing();
  testing::TempEnv env;
  const fs::path node = testing::place_node_wrapper(env);
  const fs::path project = env.root() / "project";
  fs::create_directories(project);
  const std::string project_text = path_utf8(fs::canonical(project));
  env.set("PATH", "/usr/bin:/bin");

  const fs::path config = env.home() / ".claude.json";
  // The same string is written to disk and hashed below, so the revision matches the file byte for
  // byte. The project key is the canonical path, which still matches the working directory once
  // links are resolved.
  const std::string before = json{{"projects", {{project_text, {{"hasTrustDialogAccepted", true}}}}}}.dump();
  write_file(config, before);
  const json settings = {{"baseUrl", "https://relay.example.test/v1"}, {"model", "seedance-e2e"}, {"apiKey", "sk-e2e-video"},
                         {"resolution", "1080p"}};
  const fs::path invoke = fs::path(CORVANE_MCP_INVOKE);
  // Both commands run in one process, in this order: a save is refused until a package is
  // installed. The revision was computed before the install and still holds at the save, because
  // installing leaves .claude.json alone.
  auto done = run_command(invoke, {"install_video_mcp", "{}", "save_video_mcp",
                                   json{{"settings", settings}, {"revision", sha256_hex(before)}}.dump()});
  ASSERT_TRUE(done) << done.error();
  ASSERT_EQ(done->exit_code, 0u) << done->out << done->err;
  const json result = json::parse(last_line(done->out));
  EXPECT_EQ(result["status"]["managed"], true);
  EXPECT_EQ(result["status"]["installed"], true);
  const json entry = json::parse(read_file(config))["mcpServers"]["corvane-video"];
  EXPECT_EQ(entry["command"], path_text(node));

  const fs::path client = fs::path(CORVANE_SOURCE_DIR) / "tests/mcp/fixtures/list_tools.mjs";
  RunOptions options;
  options.working_dir = project;
  // The client gets the path of the configuration, not a command line, so a wrong command or
  // argument in the saved entry fails here.
  auto listed = run_command(*test_node, {path_utf8(client), path_utf8(config)}, options);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->exit_code, 0u) << listed->err;
  const json answer = json::parse(last_line(listed->out));
  EXPECT_EQ(answer["tools"].size(), 6u) << answer.dump();
  // The model typed into the settings comes back from the running server, which proves that the
  // entry's environment reached it.
  EXPECT_EQ(answer["capabilities"]["models"], json::array({"seedance-e2e"})) << answer.dump();

  // The checks above have already run on this platform, and a failure among them still fails the
  // test despite the skip.
  if (platform::is_windows()) {
    GTEST_SKIP() << "the Claude Code CLI on Windows needs Git for Windows' bash, which is not part of this Wine prefix";
  }
  const fs::path claude = fs::path(CORVANE_SOURCE_DIR) / "payloads/node_modules/.bin/claude";
  env.set("PATH", path_utf8(test_node->parent_path()) + ":/usr/bin:/bin");
  env.set("DISABLE_AUTOUPDATER", "1");
  env.set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
  env.set("DISABLE_TELEMETRY", "1");
  // The same working directory as before makes the trust flag written at the start apply. The time
  // limit turns a hanging CLI or server into a failure.
  auto claude_list = run_command_with_timeout(claude, {"mcp", "list"}, std::chrono::seconds(120), options);
  ASSERT_TRUE(claude_list) << claude_list.error();
  EXPECT_NE(claude_list->out.find("corvane-video: "), std::string::npos) << claude_list->out;
  EXPECT_NE(claude_list->out.find("Connected"), std::string::npos) << claude_list->out;
}

}  // namespace
}  // namespace corvane::mcp
