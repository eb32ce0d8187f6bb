// install_tool for every id but Claude Code: the order of its checks, a listed release, the
// fixed packages, the winget fallback of Node.js and the global npm install of Codex.
#include "tools/install_dispatch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/path_utf8.h"
#include "lib/install_root.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/shown_path.h"
#include "support/zip_fixture.h"
#include "tools/npm_install.h"
#include "tools/tool_work_support.h"
#include "tools/winget.h"

namespace corvane::tools {
namespace {
namespace fs = std::filesystem;
using corvane::testing::shown_path;
using corvane::testing::HeadlessApp;
using corvane::testing::read_file;
using corvane::testing::Standin;
using corvane::testing::standin_binary;
using corvane::testing::write_file;
using corvane::testing::zip_bytes;
using nlohmann::json;

const std::vector<std::string> kWingetNode = {"install", "--id", "OpenJS.NodeJS.LTS", "--exact", "--source", "winget",
                                              "--silent", "--disable-interactivity", "--accept-source-agreements",
                                              "--accept-package-agreements", "--location"};

// A Node.js package whose node.exe answers --version with `version` (empty: a node.exe that
// does not start).
std::string node_zip(const std::string& version) {
  std::vector<corvane::testing::ZipFixtureEntry> entries = {{"node-v/", ""}, {"node-v/npm.cmd", "@echo npm"}};
  if (version.empty()) {
    entries.push_back({"node-v/node.exe", "not a program", 0100755, true});
  } else {
    entries.push_back({"node-v/node.exe", read_file(standin_binary()), 0100755, true});
    entries.push_back({"node-v/node.exe.standin.json", test::prints(version).dump()});
  }
  return zip_bytes(entries);
}

class InstallDispatch : public test::ToolWorkTest {
 protected:
  json install(const std::string& id, const json& expected = nullptr) {
    return app_.value("install_tool", {{"id", id}, {"expectedVersion", expected}});
  }
  fs::path node_dir() const { return root_ / "NodeJS"; }
  // winget.exe on the PATH; each rule as given.
  Standin place_winget(const std::vector<json>& rules = {}) {
    auto winget = Standin::place(bin_ / "winget.exe");
    for (const auto& r : rules) winget.rule(r);
    return winget;
  }
  // A winget answer that leaves a working Node.js in <root>/NodeJS.
  json node_appears(const std::string& version = "v24.18.1") const {
    return {{"copy_self", {{{"path", shown_path(node_dir() / "node.exe")}, {"script", test::prints(version)}}}}};
  }
  std::string package_url() const { return served_path(settings().tools.node_package); }

  HeadlessApp app_;
};

// ---- the order of the checks ----

struct OrderCase {
  const char* id;
  json expected;
  bool with_root;
  const char* error;    // the command's rejection, or null
  const char* message;  // else the result's message
  bool ok;
};

class CheckOrder : public InstallDispatch, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CheckOrder, RefusalsComeFirstAndTouchNothing) {
  const OrderCase& c = GetParam();
  auto npm = place_npm(prefix(), {}, pf_npm_path());
  if (c.with_root) save_root();
  const auto reply = app_.call("install_tool", {{"id", c.id}, {"expectedVersion", c.expected}});
  if (c.error != nullptr) {
    ASSERT_FALSE(reply.ok) << reply.body;
    EXPECT_EQ(reply.body, c.error);
    EXPECT_EQ(npm.call_count(), 0u);
    EXPECT_EQ(powershell().call_count(), 0u);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_TRUE(public_.targets().empty());
    return;
  }
  ASSERT_TRUE(reply.ok) << reply.body;
  const json result = json::parse(reply.body);
  EXPECT_EQ(result["ok"], c.ok) << reply.body;
  EXPECT_EQ(result["message"], c.message) << reply.body;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckOrder,
    ::testing::Values(OrderCase{"codex", "1.0.0", false, "Codex 暂不提供更新功能", nullptr, false},
                      OrderCase{"codex", "1.0.0", true, "Codex 暂不提供更新功能", nullptr, false},
                      OrderCase{"codex", "", false, "Codex 暂不提供更新功能", nullptr, false},
                      OrderCase{"codex", nullptr, false, "请先选择安装路径", nullptr, false},
                      OrderCase{"codex", nullptr, true, nullptr, "codex 安装完成\ncodex-cli 0.177.3", true},
                      OrderCase{"Claude", nullptr, false, "请先选择安装路径", nullptr, false},
                      OrderCase{"Claude", nullptr, true, nullptr, "未知组件", false},
                      OrderCase{"claude", nullptr, false, nullptr, "Claude Code 已通过 npm 更新到 2.1.348", true},
                      OrderCase{"claude", nullptr, true, nullptr, "Claude Code 已通过 npm 更新到 2.1.348", true}));

TEST_F(InstallDispatch, UnknownIdIsRefusedAfterTheReleaseLookup) {
  save_root();
  const json r = install("Node");
  EXPECT_EQ(r, json({{"ok", false}, {"message", "未知组件"}, {"stderr", "未知组件"}}));
  EXPECT_EQ(server_.requests_to("/corvane-api/software-releases"), 1u);
}

// ---- a listed release ----

TEST_F(InstallDispatch, ListedNodeReleaseUsesOnlyItsPackage) {
  save_root();
  auto winget = place_winget();
  // One archive for digest and download: entries carry the time they were made.
  const std::string zip = node_zip("v9.9.9");
  server_.list_releases({test::release_entry("node", "9.9.9", "node-9.zip", sha_of(zip))});
  server_.file("node-9.zip", 200, zip);

  const json r = install("node");
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["message"], "已下载并安装 Node.js 便携包并完成快速解压");
  EXPECT_EQ(r["detected"]["version"], "v9.9.9");
  EXPECT_EQ(r["detected"]["path"], shown_path(node_dir() / "node.exe"));
  EXPECT_EQ(server_.requests_to("/node-9.zip"), 1u);
  EXPECT_EQ(server_.requests_to(package_url()), 0u);
  EXPECT_EQ(winget.call_count(), 0u);
}

TEST_F(InstallDispatch, ListedReleaseAlreadyReachedDownloadsNothing) {
  save_root();
  Standin::place(node_dir() / "node.exe", test::prints("v24.18.1"));
  server_.list_releases({test::release_entry("node", "9.9.9", "node-9.zip")});

  const json r = install("node");
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["message"], "当前已安装 v24.18.1，无需更新。");
  EXPECT_EQ(server_.requests_to("/node-9.zip"), 0u);
}

TEST_F(InstallDispatch, ListedReleaseStillOldAfterTheInstall) {
  save_root();
  Standin::place(node_dir() / "node.exe", test::prints("v1.0.0"));
  // One archive for digest and download: entries carry the time they were made.
  const std::string zip = node_zip("v1.0.0");
  server_.list_releases({test::release_entry("node", "9.9.9", "node-9.zip", sha_of(zip))});
  server_.file("node-9.zip", 200, zip);

  const json r = install("node");
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["message"],
            "安装程序已结束，但尚未检测到目标版本 9.9.9（当前：v1.0.0）。请关闭软件后重试，或检查是否存在另一份旧安装。");
  EXPECT_EQ(r["detected"]["version"], "v1.0.0");
}

TEST_F(InstallDispatch, ReleaseLookupRefusals) {
  save_root();
  server_.list_releases({test::release_entry("node", "9.9.9", "node-9.zip"),
                         test::release_entry("cc-switch", "3.20.2", "cc-switch.msi")});
  EXPECT_EQ(install("node", "9.9.8")["message"], "发布版本已变更或已下架，请重新检查更新");
  EXPECT_EQ(install("cc-switch")["message"], "该组件不使用 COS 更新");
  EXPECT_EQ(server_.requests_to("/node-9.zip") + server_.requests_to("/cc-switch.msi"), 0u);
}

TEST_F(InstallDispatch, GitInstalledButNotDetected) {
  save_root();
  serve_package(settings().tools.git_package, read_file(standin_binary()));
  // The self-extractor leaves a git.exe that does not start.
  Standin::at(root_ / "cache" / settings().tools.git_package.file_name)
      .script({{"default",
                {{"copy_self", {{{"path", "{argrest:-o}/cmd/git.exe"}, {"script", test::prints("", 1)}}}},
                 {"write_files", {{"{argrest:-o}/bin/bash.exe", "bash"}}}}}});
  powershell().rule({{"script", "corvane-proxy-bootstrap"},
                     {"rename", {{{"from", "{request:/payload/staging}"}, {"to", "{request:/payload/target}"}}}},
                     {"stdout", "{\"ok\":true,\"phase\":\"complete\",\"systemCode\":0,\"backup\":null}\n"}});

  const json r = install("git");
  EXPECT_EQ(r["message"], "Git目录已处理，但未验证到可运行版本，请重新检测") << r.dump();
  EXPECT_EQ(r["ok"], false);
  EXPECT_TRUE(fs::exists(root_ / "Git/cmd/git.exe"));
}

TEST_F(InstallDispatch, VsCodeSetDoneButNotDetected) {
  save_root();
  const fs::path code = root_ / "VSCode/Code.exe";
  Standin::place(root_ / "cache" / settings().tools.vscode_package.file_name,
                 {{"default", {{"write_files", {{"{argrest:/DIR=}/Code.exe", "code"}}}}}});
  settings().tools.vscode_package.sha256 = sha_of(read_file(root_ / "cache" / settings().tools.vscode_package.file_name));
  // Code.exe is gone again by the time the install is checked.
  powershell().rule({{"script", "corvane-vscode-shortcut"}, {"stdout", "C:\\Desktop\\Visual Studio Code.lnk"},
                     {"remove_files", {shown_path(code)}}});

  const json r = install("vscode");
  EXPECT_EQ(r["ok"], false) << r.dump();
  const std::string message = r["message"];
  EXPECT_TRUE(message.ends_with("\n安装程序已退出，但仍未检测到 VS Code，请重试。")) << message;
  EXPECT_TRUE(message.starts_with("已复用本机缓存")) << message;
}

// ---- the fixed Node.js package and winget ----

TEST_F(InstallDispatch, FixedNodePackage) {
  save_root();
  auto winget = place_winget();
  serve_package(settings().tools.node_package, node_zip("v24.18.1"));

  const json r = install("node");
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["message"], "已下载并安装 Node.js 便携包并完成快速解压\nnode 安装完成\nv24.18.1");
  EXPECT_FALSE(r.contains("stdout"));
  EXPECT_FALSE(r.contains("stderr"));
  EXPECT_EQ(winget.call_count(), 0u);
}

TEST_F(InstallDispatch, WingetInstallsWhenThePackageFails) {
  save_root();
  json appears = node_appears();
  appears["stdout"] = "已成功安装";
  appears["stderr"] = "progress";
  auto winget = place_winget({appears});

  const json r = install("node");
  json expected = json::parse(R"({"ok":true,"message":"node 安装完成\nv24.18.1","stdout":"已成功安装","stderr":"progress",
                                   "detected":{"id":"node","installed":true,"version":"v24.18.1","path":""}})");
  expected["detected"]["path"] = shown_path(node_dir() / "node.exe");
  EXPECT_EQ(r, expected);
  ASSERT_EQ(winget.call_count(), 1u);
  auto args = kWingetNode;
  args.push_back(shown_path(node_dir()));
  EXPECT_EQ(winget.calls()[0].args(), args);
}

TEST_F(InstallDispatch, BrokenSourceIsResetOnceAndWingetRunsOnceMore) {
  save_root();
  // The second install reports the broken source as well: there is no third.
  auto winget = place_winget({{{"call", 1}, {"stderr", "安装失败 0X8A15000F"}, {"exit", 1}},
                              {{"call", 4}, {"stderr", "0x8a15000f"}, {"exit", 1}}});

  const json r = install("node");
  EXPECT_EQ(r["ok"], false);
  const auto calls = winget.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].args()[0], "install");
  EXPECT_EQ(calls[1].args(), (std::vector<std::string>{"source", "reset", "--force", "--disable-interactivity"}));
  EXPECT_EQ(calls[2].args(), (std::vector<std::string>{"source", "update", "--disable-interactivity"}));
  EXPECT_EQ(calls[3].args(), calls[0].args());
}

TEST(WingetSource, BrokenMarkers) {
  struct Case {
    RunResult run;
    bool broken;
  };
  const std::vector<Case> cases = {
      {ChildOutput{1, "", "0X8A15000F"}, true},
      {ChildOutput{1, "Data required by the source is missing", ""}, true},
      {ChildOutput{2, "", "缺少源所需的数据"}, true},
      {ChildOutput{1, "打开源时失败", ""}, true},
      {ChildOutput{0, "0x8a15000f", ""}, false},
      {ChildOutput{1, "something else", "failed"}, false},
      {RunError{RunErrorKind::Io, "0x8a15000f"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(winget_source_broken(c.run), c.broken) << c.run.ok();
}

struct WingetFailure {
  const char* name;
  bool winget_present;
  json winget_answer;
  bool package_installs;  // the fixed package installs a node.exe that does not start
  std::string expected;   // with {e} the start error and {e2} the package's error
};

class WingetFailures : public InstallDispatch, public ::testing::WithParamInterface<WingetFailure> {};

TEST_P(WingetFailures, Texts) {
  const WingetFailure& c = GetParam();
  save_root();
  // Only the case that waits out the limit has a short one: a stand-in that answers at once may
  // take seconds to start under Wine on a loaded machine.
  const bool sleeps = c.winget_answer.is_object() && c.winget_answer.contains("sleep_ms");
  settings().tools.install.winget_install_limit = std::chrono::seconds(sleeps ? 1 : 300);
  if (c.winget_present) place_winget({c.winget_answer});
  if (c.package_installs) serve_package(settings().tools.node_package, node_zip(""));

  const json r = install("node");
  EXPECT_EQ(r["ok"], false);
  std::string expected = c.expected;
  const std::string e2 = "下载失败：HTTP 404 Not Found · https://" + std::string(test::kStorageHost) +
                         settings().tools.node_package.url_path;
  if (auto at = expected.find("{e2}"); at != std::string::npos) expected.replace(at, 4, e2);
  const std::string message = r["message"];
  if (auto at = expected.find("{e}"); at != std::string::npos) {
    // The start error is the system's text: check what stands around it.
    EXPECT_TRUE(message.starts_with(expected.substr(0, at))) << message;
    EXPECT_TRUE(message.ends_with(expected.substr(at + 3))) << message;
    EXPECT_GT(message.size(), expected.size() - 3) << message;
  } else {
    EXPECT_EQ(message, expected);
  }
  EXPECT_EQ(r["stderr"], r["message"]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WingetFailures,
    ::testing::Values(
        WingetFailure{"NotStartedPackageFails", false, nullptr, false, "winget 无法启动：{e}\n直接安装也失败：{e2}"},
        WingetFailure{"NotStartedPackageNotDetected", false, nullptr, true, "winget 无法启动：{e}\n直接安装后仍未检测到 node"},
        WingetFailure{"RanPackageFails", true, {{"stdout", "out"}, {"stderr", "err"}, {"exit", 5}}, false,
                      "node 安装失败。winget 输出：\nout\nerr\n直接安装也失败：{e2}"},
        WingetFailure{"RanPackageNotDetected", true, {{"stdout", "out"}, {"exit", 5}}, true,
                      "直接安装完成后仍未检测到 node\n已使用缓存安装 Node.js 便携包并完成快速解压"},
        WingetFailure{"TimedOutPackageFails", true, {{"sleep_ms", 20000}}, false,
                      "node 安装失败。winget 输出：\n\n命令执行超过 1 秒，已自动终止\n直接安装也失败：{e2}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallDispatch, WingetFailingWhileAnOldNodeIsFoundCountsAsSuccess) {
  save_root();
  Standin::place(env_.root() / "pf/nodejs/node.exe", test::prints("v18.0.0"));
  place_winget({{{"stderr", "already installed"}, {"exit", 1}}});

  const json r = install("node");
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["message"], "node 安装完成\nv18.0.0");
  EXPECT_EQ(r["stderr"], "already installed");
}

// ---- Codex through npm ----

TEST_F(InstallDispatch, CodexInstallsFromTheMirror) {
  auto npm = place_npm(prefix());
  const json r = install("codex");
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["message"], "codex 安装完成\ncodex-cli 0.177.3");
  EXPECT_EQ(r["detected"]["path"], shown_path(prefix() / "codex.cmd"));
  const auto installs = runs(npm, "install");
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].args(), (std::vector<std::string>{"install", "-g", "@openai/codex", "--registry=" + mirror_.base(),
                                                          "--prefer-offline", "--no-audit", "--no-fund"}));
  // The writable prefix goes on the Path, npm's configuration stays as it was.
  EXPECT_TRUE(runs(npm, "config").size() >= 1u);
  for (const auto& c : runs(npm, "config")) EXPECT_EQ(c.args()[1], "get");
  EXPECT_EQ(user_path_added(), std::vector<std::string>{path_utf8(prefix())});
}

TEST_F(InstallDispatch, UnwritablePrefixMovesToNpmGlobal) {
  write_file(env_.root() / "a-file", "x");
  const fs::path fallback = root_ / "npm-global";
  auto npm = place_npm(env_.root() / "a-file/prefix", fallback);

  const json r = install("codex");
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["detected"]["path"], shown_path(fallback / "codex.cmd"));
  const auto sets = runs(npm, "config");
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.back().args(),
            (std::vector<std::string>{"config", "set", "prefix", shown_path(fallback), "--location=user"}));
  EXPECT_EQ(user_path_added(), std::vector<std::string>{path_utf8(fallback)});
  EXPECT_TRUE(fs::is_directory(fallback));
}

TEST_F(InstallDispatch, PrefixRepairFailures) {
  write_file(env_.root() / "a-file", "x");
  auto npm = place_npm(env_.root() / "a-file/prefix", {}, pf_npm_path());
  npm.rule({{"arg", "set"}, {"stdout", "npm ERR"}, {"stderr", "EPERM"}, {"exit", 1}});
  // The rule for `config get` comes first; `config set` fails.
  EXPECT_EQ(install_npm_global_tool("codex", root_).message, "修复 npm 全局目录失败\nnpm ERR\nEPERM");

  const fs::path bad_root = env_.root() / "a-file" / "root";
  EXPECT_EQ(install_npm_global_tool("codex", bad_root).message,
            "npm 全局目录不可写：" + shown_path(bad_root / "npm-global"));

  // `config get` has to answer under the same limit that `config set` runs out, and a stand-in
  // may take seconds to start under Wine on a loaded machine: the limit leaves it that time.
  settings().tools.install.npm_config_limit = std::chrono::seconds(15);
  npm.script({{"rules", {{{"args", {"config", "get", "prefix"}}, {"stdout", shown_path(env_.root() / "a-file/prefix")}}}},
              {"default", {{"sleep_ms", 120000}}}});
  EXPECT_EQ(install_npm_global_tool("codex", root_).message, "修复 npm 全局目录失败：命令执行超过 15 秒，已自动终止");
  EXPECT_EQ(user_path_added().size(), 0u);
}

// The tools of a root and the npm prefix go onto the user's Path: a saved root that another
// account could change gets no install at all; a current prefix another account could change
// is left for <root>/npm-global, and an npm-global of another account is refused.
TEST_F(InstallDispatch, RootsAndPrefixesOthersCouldChangeGetNoTools) {
  auto npm = place_npm(prefix(), {}, pf_npm_path());
  save_root();
  fs::create_directories(root_);
  CORVANE_SKIP_WITHOUT_OWNERS();
  ASSERT_TRUE(corvane::testing::give_to_another_account(root_));
  ::testing::internal::CaptureStderr();
  for (const char* id : {"codex", "node", "claude"}) {
    EXPECT_EQ(app_.error("install_tool", {{"id", id}, {"expectedVersion", nullptr}}), kRootOpenToOthersText) << id;
  }
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(npm.call_count(), 0u);
  ASSERT_TRUE(corvane::testing::take_back_from_another_account(root_));

  // The current prefix belongs to another account: npm moves to the root's npm-global.
  const fs::path fallback = root_ / "npm-global";
  fs::create_directories(prefix());
  ASSERT_TRUE(corvane::testing::give_to_another_account(prefix()));
  npm = place_npm(prefix(), fallback, pf_npm_path());
  ::testing::internal::CaptureStderr();
  const json moved = install("codex");
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(moved["ok"], true) << moved.dump();
  ASSERT_FALSE(runs(npm, "config").empty());
  EXPECT_EQ(runs(npm, "config").back().args(),
            (std::vector<std::string>{"config", "set", "prefix", shown_path(fallback), "--location=user"}));
  EXPECT_EQ(user_path_added(), std::vector<std::string>{path_utf8(fallback)});

  // An npm-global that another account made is no prefix to set.
  ASSERT_TRUE(corvane::testing::give_to_another_account(fallback));
  npm.clear_calls();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(install_npm_global_tool("codex", root_).message, kRootOpenToOthersText);
  (void)::testing::internal::GetCapturedStderr();
  for (const auto& c : runs(npm, "config")) EXPECT_EQ(c.args()[1], "get");
  EXPECT_TRUE(runs(npm, "install").empty());
  EXPECT_EQ(user_path_added().size(), 1u);
}

TEST_F(InstallDispatch, CodexOutcomesAfterNpm) {
  settings().tools.install.codex_install_limit = std::chrono::seconds(1);
  auto npm = place_npm(prefix());
  npm.script({{"rules", {{{"args", {"config", "get", "prefix"}}, {"stdout", shown_path(prefix())}}}},
              {"default", {{"sleep_ms", 20000}}}});

  OperationResult lost = install_npm_global_tool("codex", root_);
  EXPECT_EQ(lost.message, "Codex 安装失败：命令执行超过 1 秒，已自动终止");
  EXPECT_FALSE(lost.ok);

  Standin::place(prefix() / "codex.cmd", test::prints("codex-cli 0.170.0"));
  OperationResult found = install_npm_global_tool("codex", root_);
  EXPECT_TRUE(found.ok);
  EXPECT_EQ(found.message, "Codex 已安装并验证成功\ncodex-cli 0.170.0");
  EXPECT_EQ(found.stderr_text, "npm 未按时退出：命令执行超过 1 秒，已自动终止");
  EXPECT_EQ(found.stdout_text, "");

  // npm fails while the older copy is still there: judged by the detection alone. npm answers
  // at once now; the limit is only a limit again (a loaded machine under Wine takes seconds to
  // start a batch file).
  settings().tools.install.codex_install_limit = std::chrono::seconds(300);
  npm.script({{"rules", {{{"args", {"config", "get", "prefix"}}, {"stdout", shown_path(prefix())}}}},
              {"default", {{"stdout", "npm ERR"}, {"exit", 1}}}});
  OperationResult older = install_npm_global_tool("codex", root_);
  EXPECT_TRUE(older.ok);
  EXPECT_EQ(older.message, "codex 安装完成\ncodex-cli 0.170.0");
  EXPECT_EQ(older.stdout_text, "npm ERR");

  fs::remove(prefix() / "codex.cmd");
  OperationResult missing = install_npm_global_tool("codex", root_);
  EXPECT_EQ(missing.message, "codex 安装命令执行后仍未检测到组件。\nnpm ERR\n");
}

TEST_F(InstallDispatch, CodexWithoutNpm) {
  save_root();
  const json r = install("codex");
  EXPECT_EQ(r, json({{"ok", false}, {"message", "未找到 npm，请先安装 Node.js。"}, {"stderr", "未找到 npm，请先安装 Node.js。"}}));
}

TEST(NpmPrefix, WritableFolderIsCreatedAndLeftClean) {
  corvane::testing::TempEnv env;
  const fs::path folder = env.root() / "new/prefix";
  EXPECT_TRUE(is_dir_writable(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  write_file(env.root() / "file", "x");
  EXPECT_FALSE(is_dir_writable(env.root() / "file"));
  EXPECT_FALSE(is_dir_writable(env.root() / "file/below"));
}

// A link planted under the probe's name is never written through, and a leftover of that
// name neither stops the test nor is touched.
TEST(NpmPrefix, TheProbeIsANewFileOfItsOwn) {
  corvane::testing::TempEnv env;
  const fs::path folder = env.root() / "prefix";
  const fs::path victim = env.root() / "victim.txt";
  write_file(victim, "precious");
  fs::create_directories(folder);
  CORVANE_SKIP_WITHOUT_LINKS();
  const std::string probe = ".corvane-write-test-" + std::to_string(platform::process_id());
  fs::create_symlink(victim, folder / probe);
  fs::create_symlink(env.root() / "absent.txt", folder / (probe + "-1"));  // a dangling one
  write_file(folder / (probe + "-2"), "leftover");
  EXPECT_TRUE(is_dir_writable(folder));
  EXPECT_EQ(corvane::testing::read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(env.root() / "absent.txt"));
  EXPECT_EQ(corvane::testing::read_file(folder / (probe + "-2")), "leftover");
  EXPECT_TRUE(fs::is_symlink(folder / probe));
  // Only the three planted entries are left: the probe went again.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 3u);
}

}  // namespace
}  // namespace corvane::tools
