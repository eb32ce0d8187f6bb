// Claude Code through npm: the latest version from the public registry or the mirror, the
// answer of get_claude_npm_update, and the install or update with its checks.
#include "tools/npm_updates.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/path_utf8.h"
#include "support/file_mode.h"
#include "support/shown_path.h"
#include "tools/tool_work_support.h"

namespace corvane::tools {
namespace {
namespace fs = std::filesystem;
using corvane::testing::shown_path;
using corvane::testing::HeadlessApp;
using corvane::testing::Standin;
using corvane::testing::write_file;
using nlohmann::json;

const char* kBothFailed = "无法查询 npm 最新版本，请检查网络后重试（未认定本机已是最新版）";

class ClaudeUpdate : public test::ToolWorkTest {
 protected:
  platform::Reply update(const json& expected = nullptr) {
    return app_.call("install_tool", {{"id", "claude"}, {"expectedVersion", expected}});
  }
  std::vector<std::string> update_args(const std::string& registry) const {
    return {"install", "-g", "@anthropic-ai/claude-code@2.1.348", "--prefix", shown_path(prefix()),
            "--registry=" + registry, "--prefer-online", "--ignore-scripts=false",
            "--allow-scripts=@anthropic-ai/claude-code", "--no-audit", "--no-fund"};
  }
  HeadlessApp app_;
};

TEST(LatestVersion, ValidTexts) {
  for (const char* good : {"2.1.348", "0.0.0", "01.002.3", "4294967295.0.0"}) EXPECT_TRUE(valid_latest_version(good)) << good;
  for (const char* bad : {"2.1.0-beta.1", "v2.1.0", "1.2.3.4", "1.2", "4294967296.0.0", "+1.2.3", "1..3", "1.2.3 ", "",
                          "1.2.x", "2.1.0+build"}) {
    EXPECT_FALSE(valid_latest_version(bad)) << bad;
  }
}

TEST_F(ClaudeUpdate, QueryAndAnswerOfGetClaudeNpmUpdate) {
  const auto reply = app_.call("get_claude_npm_update");
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, R"({"ok":true,"release":{"enabled":true,"id":"claude","source":"npm","version":"2.1.348"}})");
  EXPECT_EQ(public_.targets(), std::vector<std::string>{test::kLatestPath});
  EXPECT_EQ(public_.cache_control(), std::vector<std::string>{"no-cache"});
  EXPECT_TRUE(mirror_.targets().empty());
}

// What the public registry answers that makes it count as failed.
struct PublicFailure {
  const char* name;
  int status;
  std::string body;
};

class PublicFails : public ClaudeUpdate, public ::testing::WithParamInterface<PublicFailure> {};

std::string latest_json(const std::string& version, const std::string& name = "@anthropic-ai/claude-code") {
  return json{{"name", name}, {"version", version}}.dump();
}

// A valid answer padded with blanks to exactly `size` bytes.
std::string padded_latest(std::size_t size) {
  std::string body = latest_json("2.1.999");
  body.insert(1, size - body.size(), ' ');
  return body;
}

TEST_P(PublicFails, TheMirrorAnswersAndInstalls) {
  const PublicFailure& c = GetParam();
  if (std::string(c.name) == "ClosedPort") {
    settings().tools.install.npm_public_registry = "http://127.0.0.1:" + std::to_string(corvane::testing::free_port());
  } else {
    public_.answer(c.status, c.body);
  }
  auto latest = fetch_claude_code_latest();
  ASSERT_TRUE(latest.ok()) << latest.error();
  EXPECT_EQ(latest->version, "2.1.348");
  EXPECT_EQ(latest->registry, mirror_.base());
  EXPECT_EQ(mirror_.targets(), std::vector<std::string>{test::kLatestPath});

  auto npm = place_npm(prefix());
  const auto reply = update();
  ASSERT_TRUE(reply.ok) << reply.body;
  const auto installs = runs(npm, "install");
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].args(), update_args(mirror_.base()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PublicFails,
    ::testing::Values(PublicFailure{"Status500", 500, latest_json("2.1.999")},
                      PublicFailure{"NotJson", 200, "<html>"},
                      PublicFailure{"OtherName", 200, latest_json("2.1.999", "@anthropic-ai/claude-code-x")},
                      PublicFailure{"PreRelease", 200, latest_json("2.1.0-beta.1")},
                      PublicFailure{"LeadingV", 200, latest_json("v2.1.0")},
                      PublicFailure{"FourParts", 200, latest_json("1.2.3.4")},
                      PublicFailure{"Over32Bits", 200, latest_json("4294967296.0.0")},
                      PublicFailure{"OneByteTooLarge", 200, padded_latest(262145)},
                      PublicFailure{"VersionNotText", 200, R"({"name":"@anthropic-ai/claude-code","version":2})"},
                      PublicFailure{"ClosedPort", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClaudeUpdate, AnswerAtTheSizeLimitIsRead) {
  public_.answer(200, padded_latest(262144));
  auto latest = fetch_claude_code_latest();
  ASSERT_TRUE(latest.ok()) << latest.error();
  EXPECT_EQ(latest->version, "2.1.999");
  EXPECT_EQ(latest->registry, public_.base());
}

TEST_F(ClaudeUpdate, BothRegistriesFailingRunsNothing) {
  public_.answer(500, "");
  mirror_.answer(200, latest_json("2.1.0-beta.1"));
  auto npm = place_npm(prefix());
  EXPECT_EQ(app_.error("get_claude_npm_update"), kBothFailed);
  EXPECT_EQ(app_.error("install_tool", {{"id", "claude"}, {"expectedVersion", nullptr}}), kBothFailed);
  EXPECT_EQ(npm.call_count(), 0u);
}

TEST_F(ClaudeUpdate, InstallsThroughNpm) {
  auto npm = place_npm(prefix());
  const auto reply = update("2.1.348");
  ASSERT_TRUE(reply.ok) << reply.body;
  const json r = json::parse(reply.body);
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["message"], "Claude Code 已通过 npm 更新到 2.1.348");
  EXPECT_EQ(r["detected"], json({{"id", "claude"}, {"installed", true}, {"version", "2.1.348 (Claude Code)"},
                                 {"path", shown_path(prefix() / "claude.cmd")}}));
  EXPECT_TRUE(fs::is_directory(env_.home() / ".claude"));
  const auto installs = runs(npm, "install");
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].args(), update_args(public_.base()));
}

// One row of the failure table: the machine before the call, and the expected rejection (or,
// for `ok`, the message of the success).
class UpdateOutcomes;
struct UpdateCase {
  const char* name;
  std::function<void(UpdateOutcomes&)> arrange;
  json expected;
  std::string outcome;
  bool ok = false;
};

class UpdateOutcomes : public ClaudeUpdate, public ::testing::WithParamInterface<UpdateCase> {
 public:
  struct Machine {
    corvane::testing::TempEnv& env;
    fs::path root;
  };
  Standin npm(const fs::path& prefix_text) { return place_npm(prefix_text); }
  fs::path prefix_path() const { return prefix(); }
  Machine env() { return Machine{env_, root_}; }
};

// The npm stand-in of every row that needs one: installs place nothing unless a row says so.
Standin bare_npm(UpdateOutcomes& t, const std::string& prefix_text) {
  auto npm = t.npm(utf8_path(prefix_text));
  npm.script({{"rules", {{{"args", {"config", "get", "prefix"}}, {"stdout", prefix_text}}}}});
  return npm;
}

TEST_P(UpdateOutcomes, Table) {
  const UpdateCase& c = GetParam();
  c.arrange(*this);
  if (IsSkipped() || HasFatalFailure()) return;
  const auto reply = update(c.expected);
  if (c.ok) {
    ASSERT_TRUE(reply.ok) << reply.body;
    EXPECT_EQ(json::parse(reply.body)["message"], c.outcome);
    return;
  }
  ASSERT_FALSE(reply.ok) << reply.body;
  // {home/…} and {root/…} stand for a path below the home or install root, as the program shows it.
  std::string expected = c.outcome;
  for (const auto& [name, base] : {std::pair{std::string("{home/"), env_.home()}, std::pair{std::string("{root/"), root_}}) {
    const auto at = expected.find(name);
    if (at == std::string::npos) continue;
    const auto end = expected.find('}', at);
    ASSERT_NE(end, std::string::npos) << expected;
    const std::string below = expected.substr(at + name.size(), end - at - name.size());
    expected.replace(at, end + 1 - at, shown_path(base / below));
  }
  if (expected.ends_with("…")) {
    expected.resize(expected.size() - std::string("…").size());
    EXPECT_TRUE(reply.body.starts_with(expected)) << reply.body;
  } else {
    EXPECT_EQ(reply.body, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateOutcomes,
    ::testing::Values(
        UpdateCase{"UpToDate",
                   [](UpdateOutcomes& t) {
                     auto npm = t.npm(t.prefix_path());
                     Standin::place(t.prefix_path() / "claude.cmd", test::prints("2.1.400 (Claude Code)"));
                   },
                   nullptr, "Claude Code 2.1.400 (Claude Code) 已是最新版本，无需更新。", true},
        UpdateCase{"LatestChanged", [](UpdateOutcomes& t) { t.npm(t.prefix_path()); }, "2.1.347",
                   "npm 最新版本已变化，请重新检查更新"},
        UpdateCase{"NoNpm", [](UpdateOutcomes&) {}, nullptr, "未找到 npm，请先安装 Node.js"},
        UpdateCase{"NotAnNpmInstall",
                   [](UpdateOutcomes& t) {
                     t.npm(t.prefix_path());
                     Standin::place(t.env().env.appdata() / "npm/claude.cmd", test::prints("1.0.0"));
                   },
                   nullptr, "当前 Claude Code 不是可识别的 npm 全局安装，请使用原安装方式更新"},
        UpdateCase{"NoPrefixWithoutRoot",
                   [](UpdateOutcomes& t) {
                     auto npm = Standin::place(t.env().env.root() / "pf/nodejs/npm.cmd");
                     npm.rule({{"args", {"config", "get", "prefix"}}, {"stdout", "undefined\n"}});
                   },
                   nullptr, "未找到 npm 全局安装目录"},
        UpdateCase{"PrefixCannotBeEnsured",
                   [](UpdateOutcomes& t) {
                     write_file(t.env().env.root() / "a-file", "x");
                     t.npm(t.env().env.root() / "a-file/prefix");
                     write_file(t.env().root / "npm-global", "x");
                   },
                   nullptr, "npm 全局目录不可写：{root/npm-global}"},
        UpdateCase{"NpmTimesOut",
                   [](UpdateOutcomes& t) {
                     settings().tools.install.claude_update_limit = std::chrono::seconds(1);
                     bare_npm(t, shown_path(t.prefix_path())).rule({{"arg", "--prefer-online"}, {"sleep_ms", 20000}});
                   },
                   nullptr, "npm 安装失败：命令执行超过 1 秒，已自动终止"},
        UpdateCase{"NpmFails",
                   [](UpdateOutcomes& t) {
                     bare_npm(t, shown_path(t.prefix_path()))
                         .rule({{"arg", "--prefer-online"}, {"stdout", "out"}, {"stderr", "err"}, {"exit", 1}});
                   },
                   nullptr, "npm 安装失败\nout\nerr"},
        UpdateCase{"ShimMissingAfterInstallScript",
                   [](UpdateOutcomes& t) {
                     bare_npm(t, shown_path(t.prefix_path()));
                     write_file(t.prefix_path() / "node_modules/@anthropic-ai/claude-code/install.cjs", "//");
                     Standin::place(t.env().root / "NodeJS/node.exe");
                   },
                   nullptr, "npm 已结束，但未检测到 Claude Code"},
        UpdateCase{"InstallScriptRepairsTheShim",
                   [](UpdateOutcomes& t) {
                     bare_npm(t, shown_path(t.prefix_path()));
                     const fs::path script = t.prefix_path() / "node_modules/@anthropic-ai/claude-code/install.cjs";
                     write_file(script, "//");
                     Standin::place(t.env().root / "NodeJS/node.exe",
                                    {{"rules", {{{"args", {shown_path(script)}},
                                                 {"copy_self", {{{"path", shown_path(t.prefix_path() / "claude.cmd")},
                                                                 {"script", test::prints("2.1.348")}}}}}}}});
                   },
                   nullptr, "Claude Code 已通过 npm 更新到 2.1.348", true},
        // The node.exe beside npm.cmd that runs the install script: another account's copy
        // is never started, so the shim it would have repaired stays missing.
        UpdateCase{"InstallScriptNodeOthersCouldPlantIsNotRun",
                   [](UpdateOutcomes& t) {
                     bare_npm(t, shown_path(t.prefix_path()));
                     const fs::path script = t.prefix_path() / "node_modules/@anthropic-ai/claude-code/install.cjs";
                     write_file(script, "//");
                     const fs::path node = t.env().root / "NodeJS/node.exe";
                     Standin::place(node, {{"rules", {{{"args", {shown_path(script)}},
                                                       {"copy_self", {{{"path", shown_path(t.prefix_path() / "claude.cmd")},
                                                                       {"script", test::prints("2.1.348")}}}}}}}});
                     CORVANE_SKIP_WITHOUT_OWNERS();
                     ASSERT_TRUE(corvane::testing::give_to_another_account(node));
                   },
                   nullptr, "npm 已结束，但未检测到 Claude Code"},
        UpdateCase{"StillOlder",
                   [](UpdateOutcomes& t) {
                     bare_npm(t, shown_path(t.prefix_path()))
                         .rule({{"arg", "--prefer-online"},
                                {"copy_self", {{{"path", shown_path(t.prefix_path() / "claude.cmd")},
                                                {"script", test::prints("2.1.300 (Claude Code)")}}}}});
                   },
                   nullptr, "npm 已结束，但实际版本仍是 2.1.300 (Claude Code)，请重试"},
        UpdateCase{"ConfigFolderCannotBeMade",
                   [](UpdateOutcomes& t) {
                     t.npm(t.prefix_path());
                     write_file(t.env().env.home() / ".claude", "a file");
                   },
                   nullptr, "无法创建 Claude Code 配置目录 {home/.claude}：…"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::tools
