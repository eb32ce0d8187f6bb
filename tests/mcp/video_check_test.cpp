// check_video_mcp: how the command reads the check script's output (through stand-ins), and
// the real check script on Node.js 22 against a local HTTPS relay, starting a small SDK
// server as the package's dist/index.js.
#include "mcp/video_check.h"

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "lib/common/process_runner.h"
#include "lib/common/path_utf8.h"
#include "mcp/mcp_lock.h"
#include "mcp/path_text.h"
#include "mcp/video_install.h"
#include "mcp/video_mcp.h"
#include "platform/process.h"
#include "support/test_node.h"
#include "support/local_server.h"
#include "support/settings_guard.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "node_wrapper.h"
#include "video_fixture.h"
#include "build_paths.h"

namespace corvane::mcp {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

class VideoCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_as_builtin(testing::video_package("0.3.2"));
    settings().tools.drive_roots = {(env_.root() / "none").string() + "/"};
    env_.set("PATH", "/usr/bin:/bin");
  }
  void TearDown() override { reset_mcp_operation_lock_for_tests(); }
  fs::path root() const { return testing::default_video_root(env_); }
  fs::path config() const { return env_.home() / ".claude.json"; }
  std::string revision() const { return read_claude_json(config())->revision; }

  // Installs the package as the built-in one and saves an entry for `base_url`.
  void install_and_save(const testing::VideoPackage& package, const std::string& base_url,
                        const std::string& model = "seedance-a") {
    testing::use_as_builtin(package);
    // ASSERT leaves only this helper, not the test that called it, so after a failure here the
    // caller goes on and reports further errors.
    ASSERT_TRUE(install_package_zip(root(), package.release, package.archive));
    auto saved = save_video_mcp_settings({base_url, model, std::string("sk-check"), "720p"}, revision());
    ASSERT_TRUE(saved) << saved.error();
  }
  // A success is returned as its JSON text, so results and errors can be compared with one
  // expected string.
  std::string error_of(const Result<nlohmann::ordered_json>& r) const { return r ? r->dump() : r.error(); }

  testing::SettingsGuard guard_;
  testing::TempEnv env_;
};

TEST_F(VideoCheck, TheCommandTakesExactlyOneJsonValue) {
  const fs::path node = env_.localappdata() / "Programs/nodejs/node.exe";
  const testing::Standin standin = testing::Standin::place(node);
  auto script_answer = [&](const json& answer) {
    standin.script({{"rules", {{{"arg", "--version"}, {"stdout", "v22.1.0\n"}}}}, {"default", answer}});
  };
  script_answer({{"stdout", "{}"}});
  write_file(config(), "{}");
  EXPECT_EQ(error_of(check_video_mcp_connection()), "请先保存并启用当前视频 MCP 配置");
  install_and_save(testing::video_package("0.3.2"), "https://relay.test/v1");

  const std::string bad = "连接检查未返回有效结果；未提交生成任务";
  // White space around the one value is accepted, and exit code 3 does not matter once the value
  // is valid. Two values, a line before the value, no output and a byte order mark all give the
  // same error.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"stdout", "  {\"ok\":false,\"message\":\"m\"}\n"}, {"exit", 3}}, R"({"ok":false,"message":"m"})"},
      {{{"stdout", "{\"ok\":true,\"message\":\"a\"}\n{\"ok\":true,\"message\":\"b\"}\n"}}, bad},
      {{{"stdout", "starting server\n{\"ok\":true,\"message\":\"a\"}\n"}}, bad},
      {{{"stdout", ""}}, bad},
      {{{"stdout", "\xEF\xBB\xBF{}"}}, bad},
  };
  for (const auto& [answer, expected] : cases) {
    script_answer(answer);
    EXPECT_EQ(error_of(check_video_mcp_connection()), expected) << answer;
  }
  // The script gets the check script of the version folder and the configuration's path.
  const auto calls = standin.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().args(),
            (std::vector<std::string>{path_text(root() / "0.3.2" / "dist" / "check.mjs"), path_text(config())}));

  // A script that outlives the limit is stopped with its children.
  settings().mcp.video_check_timeout = std::chrono::milliseconds(1500);
  script_answer({{"sleep_ms", 20000}, {"grandchild_ms", 20000}, {"stdout", "{}"}});
  EXPECT_EQ(error_of(check_video_mcp_connection()), "连接检查超时，请检查环境和网络");
  const std::string pid_text = read_file(standin.grandchild_pid_path());
  const std::uint64_t grandchild = std::stoull(pid_text);
  bool gone = false;
  // A stopped process can take a moment to disappear, so this looks up to 100 times, 50 ms apart,
  // about 5 seconds in all. That is well short of the grandchild's own 20 seconds, so it cannot
  // pass by ending by itself.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !platform::process_alive(grandchild);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone);

  // Damaged files are found before anything runs.
  write_file(root() / "0.3.2/NOTICE.txt", "changed");
  EXPECT_EQ(error_of(check_video_mcp_connection()), "MCP 文件校验失败，请重新安装组件");
}

// A package whose dist/check.mjs is the real check script and whose dist/index.js is a small
// SDK server, both bundled by the build (tests/mcp/tests.cmake).
const testing::VideoPackage& real_check_package() {
  // Built once and then shared by the tests. The type "module" in package.json makes Node.js load
  // dist/index.js as an ES module.
  static const testing::VideoPackage package = [] {
    const fs::path folder = fs::path(CORVANE_MCP_CHECK_BUNDLES);
    return testing::video_package(
        "0.3.2", {{"dist/check.mjs", read_file(folder / "check.mjs")},
                  {"dist/index.js", read_file(folder / "index.js")},
                  {"package.json", R"({"name":"corvane-video-mcp","version":"0.3.2","private":true,"type":"module"})"}});
  }();
  return package;
}

// Adds a real Node.js and a relay whose answer each test sets. The relay's handler runs on a
// server thread, so the answer and the list of requests are touched only under the mutex.
class RealVideoCheck : public VideoCheck {
 protected:
  void SetUp() override {
    // A skip in SetUp returns before the base class has prepared anything. GoogleTest then leaves
    // out the test body but still calls TearDown, which must therefore work without that
    // preparation.
    if (!testing::test_node()) GTEST_SKIP() << testing::test_node_missing();
    // The check script asks the relay with fetch.
    if (const auto why = testing::test_node_fetch_missing()) GTEST_SKIP() << *why;
    // An override replaces the base version, so it has to be called by name. The Node.js is placed
    // afterwards, in the one location this fixture leaves for the search to find.
    VideoCheck::SetUp();
    testing::place_node_wrapper(env_);
    // Node.js reads this variable when it starts and adds the certificates to its trusted roots.
    // Without it the HTTPS request to the relay would fail on the test's own certificate
    // authority.
    env_.set("NODE_EXTRA_CA_CERTS", path_utf8(testing::test_ca().ca_cert));
    relay_.server().Get("/v1/models", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(req.method + " " + req.path + " " + req.get_header_value("Authorization"));
      res.status = status_;
      if (!location_.empty()) res.set_header("Location", location_);
      res.set_content(body_, "application/json");
    });
    relay_.start();
  }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(relay_.port()) + "/v1"; }
  // The three prefixes keep apart a command that failed, a check that passed and a check that ran
  // and said no.
  std::string message_of(const Result<nlohmann::ordered_json>& r) const {
    if (!r) return "error: " + r.error();
    return (*r)["ok"].get<bool>() ? "ok: " + (*r)["message"].get<std::string>()
                                  : "not ok: " + (*r)["message"].get<std::string>();
  }
  // Also forgets the requests seen so far, so a test calls it before each check whose requests it
  // wants to count.
  void answer(int status, std::string body, std::string location = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    location_ = std::move(location);
    seen_.clear();
  }
  // Returns a copy, so the caller can compare it after the mutex is released.
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

  testing::LocalServer relay_{true};
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::string location_;
  std::vector<std::string> seen_;
};

// The model is saved with spaces around it but listed without them; the first case passes only
// because the spaces are removed on the way.
TEST_F(RealVideoCheck, ModelListDecidesTheAnswer) {
  install_and_save(real_check_package(), base(), " seedance-a ");
  const std::string passed = "ok: MCP 已连接，令牌可读取所选模型。未提交视频任务；实际生成权限和额度以生成时为准。";
  const std::string missing = "not ok: MCP 已连接，但令牌可见的模型列表中没有所选模型，请检查模型名和渠道分组。";
  const std::string general = "not ok: 连接检查失败，请检查 Node.js、全局配置和网络。未提交视频任务。";
  const json listed = {{"data", {{{"id", "seedance-a"}}, {{"id", "seedance-b"}}, {{"id", "other"}}}}};
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string location;
    std::string expected;
  };
  // The third case has one pair of braces fewer around the id, which makes data an object instead
  // of an array. It counts as a list without the model, not as a broken answer. A 403 gets its own
  // text with the status, while the remaining cases share the general line.
  const std::vector<Case> cases = {
      {"all listed", 200, listed.dump(), "", passed},
      {"not listed", 200, json{{"data", {{{"id", "other"}}}}}.dump(), "", missing},
      {"data not an array", 200, json{{"data", {{"id", "seedance-a"}}}}.dump(), "", missing},
      {"forbidden", 403, "{}", "", "not ok: 本地 MCP 正常，模型列表接口返回 HTTP 403。请核对地址、令牌和权限。"},
      {"redirect", 302, "", base() + "/models", general},
      {"not JSON", 200, "<html>", "", general},
      {"2 MiB + 1", 200, std::string(2 * 1024 * 1024 + 1, ' '), "", general},
  };
  for (const auto& c : cases) {
    answer(c.status, c.body, c.location);
    EXPECT_EQ(message_of(check_video_mcp_connection()), c.expected) << c.name;
    // Exactly one request carries the key in each case. The redirect points back at the same path,
    // so following it would add a second line here.
    EXPECT_EQ(seen(), std::vector<std::string>{"GET /v1/models Bearer sk-check"}) << c.name;
  }
}

TEST_F(RealVideoCheck, EveryConfiguredModelMustBeListed) {
  install_and_save(real_check_package(), base());
  // Several models (the server reads a comma-separated list) pass only when all are there.
  json document = json::parse(read_file(config()));
  // Written straight into the file, past the save command. The check reads the configuration anew
  // each time, so no further save is needed.
  document["mcpServers"]["corvane-video"]["env"]["CORVANE_VIDEO_MODEL"] = "seedance-a,seedance-b";
  write_file(config(), document.dump());
  // Only one of the two configured models is listed, so the check must fail. The next answer lists
  // both in the opposite order, which must pass.
  answer(200, json{{"data", {{{"id", "seedance-a"}}}}}.dump());
  EXPECT_EQ(message_of(check_video_mcp_connection()),
            "not ok: MCP 已连接，但令牌可见的模型列表中没有所选模型，请检查模型名和渠道分组。");
  answer(200, json{{"data", {{{"id", "seedance-b"}}, {{"id", "seedance-a"}}}}}.dump());
  // The first four characters are enough: a failed check begins with "not " and a failed command
  // with "erro".
  EXPECT_EQ(message_of(check_video_mcp_connection()).substr(0, 4), "ok: ");

  // A failing capabilities tool and a plain-HTTP base end in the general line, before any
  // request reaches the relay.
  const std::string general = "not ok: 连接检查失败，请检查 Node.js、全局配置和网络。未提交视频任务。";
  document["mcpServers"]["corvane-video"]["env"]["CORVANE_VIDEO_TEST_BROKEN"] = "1";
  write_file(config(), document.dump());
  // This answer is never used. The call matters because it clears the list, so that the empty list
  // below speaks for this check alone.
  answer(200, "{}");
  EXPECT_EQ(message_of(check_video_mcp_connection()), general);
  EXPECT_TRUE(seen().empty());
  // Removed again, so that the next failure can come only from the base URL.
  document["mcpServers"]["corvane-video"]["env"].erase("CORVANE_VIDEO_TEST_BROKEN");
  document["mcpServers"]["corvane-video"]["env"]["CORVANE_VIDEO_BASE_URL"] =
      "http://127.0.0.1:" + std::to_string(relay_.port()) + "/v1";
  write_file(config(), document.dump());
  EXPECT_EQ(message_of(check_video_mcp_connection()), general);
  // The list has not been cleared since the broken run and is still empty, so neither of the two
  // checks reached the relay's handler.
  EXPECT_TRUE(seen().empty());
}

}  // namespace
}  // namespace corvane::mcp
