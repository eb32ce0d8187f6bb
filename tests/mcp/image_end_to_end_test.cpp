// As a user and Claude Code would meet it: corvane-invoke saves the image settings with the
// real Node.js 22, the SDK client starts the server from the written entry in a temporary
// project and generates one image against a local service; the Claude Code CLI reports the
// server connected.
#include <chrono>
#include <ctime>
#include <mutex>

#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "mcp/claude_json.h"
#include "mcp/path_text.h"
#include "platform/os.h"
#include "support/local_server.h"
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

// The local service returns this text as b64_json. The test checks only that the image file
// exists, so the decoded bytes are never compared.
constexpr std::string_view kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Drops the trailing newlines and returns what follows the last newline left: "log\n{}\n" gives
// "{}", and text without a newline comes back whole. Programs may therefore print other lines
// first, as long as their JSON is one line and comes last. Empty text gives an empty string, on
// which json::parse throws.
std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// One configuration file links the three stages: corvane-invoke writes the entry, the SDK host
// starts the server from it, and the CLI lists it. Each stage needs the one before, so the ASSERT
// lines stop the test where going on would only read missing results.
TEST(ImageEndToEnd, SavedEntryRunsTheServerForClaudeCode) {
  const auto test_node = testing::test_node();
  if (!test_node) GTEST_SKIP() << testing::test_node_missing();
  testing::TempEnv env;
  const fs::path node = testing::place_node_wrapper(env);
  const fs::path project = env.root() / "project";
  fs::create_directories(project);
  // The host runs in the folder as project spells it, while the output paths are expected in
  // canonical form. Without this step a temporary folder reached through a link would make equal
  // folders compare as different text.
  const fs::path real_project = fs::canonical(project);
  const std::string project_text = path_utf8(real_project);
  env.set("PATH", "/usr/bin:/bin");

  // The request handler runs on a thread of the HTTP server, so both sides take this mutex around
  // authorization. Both variables are declared before the service, and so outlive the handler that
  // holds references to them.
  std::mutex mutex;
  std::string authorization;
  testing::LocalServer service;
  service.server().Post("/v1/images/generations", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex);
    authorization = req.get_header_value("Authorization");
    // The innermost braces make an object and the pair around it a one-element array: {"data":
    // [{"b64_json": ...}]}.
    res.set_content(json{{"data", {{{"b64_json", kPng}}}}}.dump(), "application/json");
  });
  service.start();

  const fs::path config = env.home() / ".claude.json";
  // The text is kept because its SHA-256 is the revision sent with the save. The file must hold
  // exactly these bytes until then, or the save is refused as based on an old reading.
  const std::string before = json{{"projects", {{project_text, {{"hasTrustDialogAccepted", true}}}}}}.dump();
  write_file(config, before);
  const json settings = {{"baseUrl", "http://127.0.0.1:" + std::to_string(service.port())},
                         {"model", "gpt-image-test"},
                         {"apiKey", "sk-e2e-secret"}};
  const fs::path invoke = fs::path(CORVANE_MCP_INVOKE);
  auto saved = run_command(invoke, {"save_image_mcp", json{{"settings", settings}, {"revision", sha256_hex(before)}}.dump()});
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->exit_code, 0u) << saved->out << saved->err;
  const json result = json::parse(last_line(saved->out));
  EXPECT_EQ(result["status"]["managed"], true);
  // Read again from the disk after the save: the later stages use what was written, not what the
  // command reported.
  const json entry = json::parse(read_file(config))["mcpServers"]["corvane-image"];
  EXPECT_EQ(entry["command"], path_text(node));

  // The results come back in the order of the calls, so index 0 is the capabilities and index 1
  // the generated image. The request_id also names the files looked for below.
  const json calls = json::array({
      {{"name", "corvane_image_capabilities"}, {"arguments", json::object()}},
      {{"name", "corvane_image_generate"}, {"arguments", {{"request_id", "e2e-request-1"}, {"prompt", "一只猫"}}}},
  });
  // The server generates the image with fetch.
  if (const auto why = testing::test_node_fetch_missing()) GTEST_SKIP() << *why;
  const fs::path host = fs::path(CORVANE_SOURCE_DIR) / "payloads/test-support/host.mjs";
  RunOptions options;
  // The server is to put its images under the project it is started for, so the host runs there.
  // The CLI run at the end uses the same options.
  options.working_dir = project;
  auto hosted = run_command(*test_node, {path_utf8(host), path_utf8(config), "corvane-image", project_text, calls.dump()}, options);
  ASSERT_TRUE(hosted) << hosted.error();
  ASSERT_EQ(hosted->exit_code, 0u) << hosted->err;
  const json answer = json::parse(last_line(hosted->out));
  const json capabilities = answer["results"][0];
  // The settings give only scheme, host and port; the server adds /v1, which is also the start of
  // the path the service handles.
  EXPECT_EQ(capabilities["api_base_url"], settings["baseUrl"].get<std::string>() + "/v1");
  EXPECT_EQ(capabilities["model"], "gpt-image-test");
  EXPECT_EQ(capabilities["output_directory"], path_text(real_project / "images"));
  const json generated = answer["results"][1];
  ASSERT_EQ(generated["status"], "succeeded") << generated.dump();
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(authorization, "Bearer sk-e2e-secret");
  }
  // Images are filed by local date as year/month/day, then named by request and image number:
  // e2e-request-1-1.png is the first image of e2e-request-1. The date text takes 10 characters and
  // its terminator, which fits the 16 bytes.
  const std::time_t now = std::time(nullptr);
  char day[16];
  std::strftime(day, sizeof day, "%Y/%m/%d", std::localtime(&now));
  const fs::path image = join_path(real_project / "images", std::string(day) + "/e2e-request-1-1.png");
  EXPECT_EQ(generated["images"][0]["path"], path_text(image));
  EXPECT_TRUE(fs::is_regular_file(image));
  // The state folder is taken from the saved entry, so this also shows that the server used the
  // folder the save chose for it.
  const fs::path record = utf8_path(entry["env"]["CORVANE_IMAGE_STATE_DIR"].get<std::string>()) / "e2e-request-1.json";
  ASSERT_TRUE(fs::exists(record));
  // The key has to reach the service, as checked above, but neither the tool's answer nor the
  // record kept on disk may contain it.
  EXPECT_EQ(answer.dump().find("sk-e2e-secret"), std::string::npos);
  EXPECT_EQ(read_file(record).find("sk-e2e-secret"), std::string::npos);

  // The Claude Code CLI, offline, starts the server from the same entry.
  if (platform::is_windows()) {
    GTEST_SKIP() << "the Claude Code CLI on Windows needs Git for Windows' bash, which is not part of this Wine prefix";
  }
  const fs::path claude = fs::path(CORVANE_SOURCE_DIR) / "payloads/node_modules/.bin/claude";
  // The entry names its command by full path, so this change of PATH serves the CLI itself and not
  // the choice of Node.js for the server.
  env.set("PATH", path_utf8(test_node->parent_path()) + ":/usr/bin:/bin");
  env.set("DISABLE_AUTOUPDATER", "1");
  env.set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
  env.set("DISABLE_TELEMETRY", "1");
  auto listed = run_command_with_timeout(claude, {"mcp", "list"}, std::chrono::seconds(120), options);
  ASSERT_TRUE(listed) << listed.error();
  // The colon and space tie the match to the listed name. The configuration holds just this one
  // server, so "Connected" can be searched for in the whole output.
  EXPECT_NE(listed->out.find("corvane-image: "), std::string::npos) << listed->out;
  EXPECT_NE(listed->out.find("Connected"), std::string::npos) << listed->out;
}

}  // namespace
}  // namespace corvane::mcp
