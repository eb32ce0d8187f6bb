#pragma once
// Set-up shared by the install, update and removal tests: the installer machine (install
// root, stand-in PowerShell, release service), short detection waits, two npm registries on
// plain local HTTP, and a stand-in npm.cmd at <root>/NodeJS/npm.cmd whose installs leave
// working shims in the prefix.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/settings.h"
#include "support/headless_app.h"
#include "support/local_server.h"
#include "support/shown_path.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "tools/installer_support.h"

namespace corvane::tools::test {

inline constexpr const char* kClaudeLatest = "2.1.348";
inline constexpr const char* kCodexVersion = "0.177.3";
inline constexpr const char* kLatestPath = "/@anthropic-ai%2fclaude-code/latest";

// A script whose only answer prints `out` and exits with `code`.
inline nlohmann::json prints(const std::string& out, int code = 0) {
  return nlohmann::json{{"default", {{"stdout", out}, {"exit", code}}}};
}

// One npm registry: answers the latest metadata of Claude Code as told, and keeps what it saw.
class Registry {
 public:
  Registry() {
    // One request per connection: a kept-alive idle connection would hold up the server's stop.
    server_.server().set_keep_alive_max_count(1);
    server_.server().Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      targets_.push_back(req.target);
      cache_control_.push_back(req.get_header_value("Cache-Control"));
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.start();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  void latest(const std::string& version, const std::string& name = "@anthropic-ai/claude-code") {
    answer(200, nlohmann::json{{"name", name}, {"version", version}}.dump());
  }
  std::vector<std::string> targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }
  std::vector<std::string> cache_control() {
    std::lock_guard lock(mutex_);
    return cache_control_;
  }

 private:
  corvane::testing::LocalServer server_;
  std::mutex mutex_;
  int status_ = 500;
  std::string body_;
  std::vector<std::string> targets_;
  std::vector<std::string> cache_control_;
};

class ToolWorkTest : public InstallerTest {
 protected:
  using fs_path = std::filesystem::path;

  ToolWorkTest() {
    auto& s = settings().tools;
    s.wait_deadline = std::chrono::milliseconds(300);
    s.wait_poll_interval = std::chrono::milliseconds(50);
    s.install.npm_public_registry = public_.base();
    s.install.npm_mirror_registry = mirror_.base();
    public_.latest(kClaudeLatest);
    mirror_.latest(kClaudeLatest);
  }

  fs_path prefix() const { return env_.root() / "npm-prefix"; }
  fs_path npm_path() const { return root_ / "NodeJS/npm.cmd"; }
  fs_path pf_npm_path() const { return env_.root() / "pf/nodejs/npm.cmd"; }

  // A stand-in npm.cmd at `where` (by default <root>/NodeJS, the saved root's first candidate,
  // and the root is saved). `config get prefix` prints `prefix_text`; installs leave their shims
  // (and Claude Code's package manifest) in `shims`.
  corvane::testing::Standin place_npm(const fs_path& prefix_text, fs_path shims = {}, fs_path where = {}) {
    if (where.empty()) {
      save_root();
      where = npm_path();
    }
    const fs_path p = shims.empty() ? prefix_text : shims;
    auto npm = corvane::testing::Standin::place(where);
    npm.rule({{"args", {"config", "get", "prefix"}}, {"stdout", corvane::testing::shown_path(prefix_text)}});
    npm.rule({{"arg", "--prefer-offline"},
              {"arg_contains", "@openai/codex"},
              {"copy_self", {{{"path", corvane::testing::shown_path(p / "codex.cmd")}, {"script", prints(std::string("codex-cli ") + kCodexVersion)}}}}});
    npm.rule({{"arg_contains", "@anthropic-ai/claude-code@"},
              {"copy_self", {{{"path", corvane::testing::shown_path(p / "claude.cmd")},
                              {"script", prints(std::string(kClaudeLatest) + " (Claude Code)")}}}},
              {"write_files", {{corvane::testing::shown_path(p / "node_modules/@anthropic-ai/claude-code/package.json"),
                                R"({"name":"@anthropic-ai/claude-code"})"}}}});
    return npm;
  }

  // The runs of a stand-in whose first argument is `first`.
  static std::vector<corvane::testing::StandinCall> runs(const corvane::testing::Standin& s, const std::string& first) {
    std::vector<corvane::testing::StandinCall> out;
    for (auto& c : s.calls())
      if (c.args().size() > 0 && c.args()[0] == first) out.push_back(c);
    return out;
  }

  Registry public_;
  Registry mirror_;
};

}  // namespace corvane::tools::test
