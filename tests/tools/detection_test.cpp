// Tool detection on stand-in programs placed where the search looks.

#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "lib/common/operation_result.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "platform/os.h"
#include "support/file_mode.h"
#include "support/headless_app.h"
#include "support/settings_guard.h"
#include "support/shown_path.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "tools/npm_lookup.h"
#include "tools/tool_catalogue.h"
#include "tools/tool_detection.h"
#include "tools/vscode/vscode_cli.h"

namespace corvane::tools {
namespace {
namespace fs = std::filesystem;
using corvane::testing::shown_path;
using corvane::testing::Standin;
using corvane::testing::TempEnv;
using nlohmann::json;

json prints(const std::string& out, int code = 0) { return json{{"default", {{"stdout", out}, {"exit", code}}}}; }

class Detection : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.root() / "bin";
    fs::create_directories(bin_);
    // Only stand-ins are found by name: no reg.exe, where.exe or powershell.exe unless placed
    // (the first two named by their full paths: Windows' own search would find the system's
    // copies before any on the Path).
    env_.set("PATH", path_utf8(bin_));
    env_.set("WINDIR", path_utf8(env_.root() / "Windows"));
    env_.set("ProgramFiles", path_utf8(env_.root() / "pf"));
    env_.set("ProgramFiles(x86)", path_utf8(env_.root() / "pf86"));
    settings().common.where_program = path_utf8(bin_ / "where.exe");
    settings().tools.reg_program = path_utf8(bin_ / "reg.exe");
    // Drive roots as the system writes them, with their closing separator.
    d_ = env_.root() / "drives" / "D" / "";
    c_ = env_.root() / "drives" / "C" / "";
    fs::create_directories(c_);
    settings().tools.drive_roots = {path_utf8(d_), path_utf8(c_)};
    // The production limit: a busy machine (sanitizers, a parallel suite) may take seconds to
    // start a stand-in, and a probe cut short would read as a missing tool.
  }

  void set_root(const fs::path& root) {
    corvane::testing::write_file(env_.appdata() / "Corvane/install-root.txt", "  " + path_utf8(root) + "\n");
  }
  fs::path pf() const { return env_.root() / "pf"; }

  corvane::testing::SettingsGuard guard_;
  TempEnv env_;
  fs::path bin_;
  fs::path d_;
  fs::path c_;
};

TEST_F(Detection, DetectAllOnAnEmptyMachine) {
  auto where = Standin::place(bin_ / "where.exe", prints("", 1));
  corvane::testing::HeadlessApp app;
  const auto reply = app.call("detect_all");
  ASSERT_TRUE(reply.ok) << reply.body;
  const auto list = nlohmann::ordered_json::parse(reply.body);
  ASSERT_EQ(list.size(), 5u);
  const char* ids[] = {"node", "git", "vscode", "claude", "codex"};
  for (std::size_t i = 0; i < 5; ++i) {
    std::vector<std::string> keys;
    for (auto it = list[i].begin(); it != list[i].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "installed", "version", "path"}));
    EXPECT_EQ(list[i]["id"], ids[i]);
    EXPECT_EQ(list[i]["installed"], false);
    EXPECT_EQ(list[i]["version"], "");
    EXPECT_EQ(list[i]["path"], "");
  }
  // where.exe asked once per tool, plus once for npm.cmd by claude and by codex.
  std::vector<std::string> asked;
  for (const auto& c : where.calls()) asked.push_back(c.args().at(0));
  EXPECT_EQ(asked, (std::vector<std::string>{"node", "git", "code", "npm.cmd", "claude", "npm.cmd", "codex"}));
}

TEST_F(Detection, NodeUnderTheSavedRootIsReadAfreshEachTime) {
  const fs::path r1 = env_.root() / "root1";
  const fs::path r2 = env_.root() / "root2";
  Standin::place(r1 / "NodeJS/node.exe", prints("v24.18.1\r\nextra line\n"));
  Standin::place(r2 / "NodeJS/node.exe", prints("v22.0.0"));
  set_root(r1);
  auto first = detect_tool("node");
  EXPECT_TRUE(first.installed);
  EXPECT_EQ(first.version, "v24.18.1");
  EXPECT_EQ(first.path, shown_path(r1 / "NodeJS/node.exe"));
  set_root(r2);
  EXPECT_EQ(detect_tool("node").version, "v22.0.0");
}

TEST_F(Detection, DefaultRootFollowsTheDriveList) {
  Standin::place(c_ / "cvn/NodeJS/node.exe", prints("v20.1.0"));
  EXPECT_EQ(default_install_root(), c_ / "cvn");  // no D drive
  EXPECT_EQ(detect_tool("node").version, "v20.1.0");
  Standin::place(d_ / "cvn/NodeJS/node.exe", prints("v21.1.0"));
  EXPECT_EQ(default_install_root(), d_ / "cvn");
  EXPECT_EQ(detect_tool("node").version, "v21.1.0");
}

TEST_F(Detection, FailingEmptyAndHangingCandidates) {
  const fs::path root = env_.root() / "root";
  set_root(root);
  settings().tools.probe_timeout_seconds = 5;
  auto hanging = Standin::place(root / "NodeJS/node.exe", json{{"default", {{"sleep_ms", 120000}}}});
  auto failing = Standin::place(pf() / "nodejs/node.exe", prints("boom", 3));
  auto silent = Standin::place(env_.localappdata() / "Programs/nodejs/node.exe", prints(""));
  const auto status = detect_tool("node");
  EXPECT_TRUE(status.installed);
  EXPECT_EQ(status.version, "已安装");
  EXPECT_EQ(status.path, shown_path(env_.localappdata() / "Programs/nodejs/node.exe"));
  EXPECT_EQ(hanging.call_count(), 1u);
  EXPECT_EQ(failing.call_count(), 1u);
  EXPECT_EQ(failing.calls()[0].args(), (std::vector<std::string>{"--version"}));
}

TEST_F(Detection, GitFromTheRegistryAndTheDriveScan) {
  const fs::path custom = env_.root() / "Custom Git";
  Standin::place(custom / "cmd/git.exe", prints("git version 2.47.1.windows.2"));
  auto reg = Standin::place(bin_ / "reg.exe", json{{"default", {{"exit", 1}}}});
  reg.rule({{"args", {"query", "HKLM\\SOFTWARE\\GitForWindows", "/v", "InstallPath"}},
            {"stdout", "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\GitForWindows\r\n    InstallPath    REG_SZ    " +
                           path_utf8(custom) + "\r\n\r\n"}});
  auto found = detect_tool("git");
  EXPECT_TRUE(found.installed);
  EXPECT_EQ(found.version, "git version 2.47.1.windows.2");
  EXPECT_EQ(found.path, shown_path(custom / "cmd/git.exe"));
  EXPECT_EQ(reg.call_count(), 2u);  // HKLM and HKCU are both asked while building the list

  // The drive scan comes first: D:\cc is tried before D:\ccc.
  fs::create_directories(d_);
  auto cc = Standin::place(d_ / "cc/Git/cmd/git.exe", prints("", 1));
  Standin::place(d_ / "ccc/Git/cmd/git.exe", prints("git version 2.45.0.windows.1"));
  found = detect_tool("git");
  EXPECT_EQ(found.path, shown_path(d_ / "ccc/Git/cmd/git.exe"));
  EXPECT_EQ(cc.call_count(), 1u);

  const auto scan = scan_drive_folders({"cmd", "git.exe"});
  ASSERT_EQ(scan.size(), 26u);
  EXPECT_EQ(scan.front(), d_ / "cc/cmd/git.exe");
  EXPECT_EQ(scan[12], d_ / "cccccccccccccc/cmd/git.exe");
  EXPECT_EQ(scan[13], c_ / "cc/cmd/git.exe");
}

TEST_F(Detection, RegistryOutputReading) {
  const auto values = parse_registry_values(
      "\r\nHKEY\r\n    (Default)    REG_SZ    \"C:\\VS Code\\Code.exe\"  \r\n    X    REG_EXPAND_SZ    %LOCAL%\\a\r\n"
      "    Empty    REG_SZ    \r\n    N    REG_DWORD    0x1\r\n");
  EXPECT_EQ(values, (std::vector<std::string>{"\"C:\\VS Code\\Code.exe\"", "%LOCAL%\\a"}));
}

TEST_F(Detection, VsCodeExecutableIsNeverStarted) {
  const fs::path vs = env_.localappdata() / "Programs/Microsoft VS Code";
  auto exe = Standin::place(vs / "Code.exe", prints("should not run"));
  auto status = detect_tool("vscode");
  EXPECT_TRUE(status.installed);
  EXPECT_EQ(status.version, "已安装");
  EXPECT_EQ(status.path, shown_path(vs / "Code.exe"));
  EXPECT_EQ(exe.call_count(), 0u);

  auto cmd = Standin::place(vs / "bin/code.cmd", prints("1.96.2\nfabcd\nx64"));
  status = detect_tool("vscode");
  EXPECT_EQ(status.version, "1.96.2");
  EXPECT_EQ(status.path, shown_path(vs / "bin/code.cmd"));
  EXPECT_EQ(exe.call_count(), 0u);
}

// The CLI search skips a Code.exe that another account could change; detection applies the same
// rule, names it on standard error and goes on to the next candidate.
TEST_F(Detection, AVsCodeExecutableOthersCouldChangeIsSkippedAndNamed) {
  const fs::path theirs = env_.root() / "Users/other/AppData/Local/Programs/Microsoft VS Code";
  const fs::path mine = pf() / "Microsoft VS Code";
  struct Case {
    const char* name;
    bool other_account;
    void (*arrange)(const fs::path& folder);
  };
  const Case cases[] = {
      {"in another account's folder", true,
       [](const fs::path& folder) { ASSERT_TRUE(corvane::testing::give_to_another_account(folder)); }},
      {"in a folder others may write", false,
       [](const fs::path& folder) { fs::permissions(folder, fs::perms::all, fs::perm_options::replace); }},
  };
  for (const auto& c : cases) {
    if (c.other_account ? !corvane::testing::gives_other_owners() : !corvane::testing::opens_to_others()) {
      std::cout << "skipped " << c.name << ": "
                << (c.other_account ? corvane::testing::kNoOtherOwners : corvane::testing::kCannotOpenToOthers) << "\n";
      continue;
    }
    SCOPED_TRACE(c.name);
    fs::remove_all(env_.root() / "Users");
    fs::remove_all(mine);
    auto exe = Standin::place(theirs / "Code.exe", prints("should not run"));
    c.arrange(theirs);
    auto where = Standin::place(bin_ / "where.exe", prints("", 1));
    where.rule({{"arg", "code.exe"}, {"stdout", shown_path(theirs / "Code.exe") + "\r\n"}});
    auto ps = corvane::testing::place_powershell(env_);
    ps.rule({{"script", "vscode-uninstall-scan"}, {"stdout", shown_path(theirs / "Code.exe") + "\r\n"}});
    ::testing::internal::CaptureStderr();
    auto status = detect_tool("vscode");
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(status.installed) << status.path;
    EXPECT_NE(said.find("检测跳过 " + shown_path(theirs / "Code.exe") + "："), std::string::npos) << said;
    EXPECT_FALSE(vscode::find_vscode_cli());
    // A Code.exe of this account's own is found after it.
    Standin::place(mine / "Code.exe", prints("should not run"));
    ::testing::internal::CaptureStderr();
    status = detect_tool("vscode");
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.path, shown_path(mine / "Code.exe"));
    EXPECT_EQ(exe.call_count(), 0u);
    if (c.other_account) corvane::testing::take_back_from_another_account(theirs);
  }
}

TEST_F(Detection, VsCodeFromAppPathsAndTheUninstallScan) {
  const fs::path scanned = env_.root() / "scan/Microsoft VS Code/bin/code.cmd";
  auto reg = Standin::place(bin_ / "reg.exe", json{{"default", {{"exit", 1}}}});
  reg.rule({{"arg", "/ve"},
            {"arg_contains", "HKCU"},
            {"stdout", "HKEY\r\n    (Default)    REG_SZ    \"" + shown_path(env_.root() / "apps/missing.exe") + "\"\r\n"}});
  auto ps = corvane::testing::place_powershell(env_);
  reg.rule({{"arg", "/ve"}, {"arg_contains", "HKLM"}, {"stdout", "HKEY\r\n    (Default)    REG_SZ    \"bin/code.cmd\"\r\n"}});
  // Relative lines would name programs under the working folder: they are no candidates.
  ps.rule({{"script", "vscode-uninstall-scan"},
           {"stdout", "\r\n  Microsoft VS Code\\Code.exe\r\n  " + shown_path(scanned) + "  \r\nbin/code.cmd\r\n"}});
  auto candidates = tool_candidate_paths("vscode");
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates.back(), scanned);
  EXPECT_EQ(candidates[candidates.size() - 2], env_.root() / "apps/missing.exe");
  for (const auto& c : candidates) EXPECT_TRUE(c.is_absolute()) << c;

  Standin::place(scanned, prints("1.95.0"));
  EXPECT_EQ(detect_tool("vscode").path, shown_path(scanned));
}

// A path read from reg.exe or the uninstall scan that holds a NUL would be cut there by the
// file calls, which would then examine and start another file than the one named: such a
// value is no candidate, and the file its first part names is never started.
TEST_F(Detection, RegistryAndScanPathsWithANulAreNoCandidates) {
  const fs::path git_folder = env_.root() / "planted";
  const fs::path launcher = env_.root() / "apps/bin/code.cmd";
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    const char* id;
    fs::path started;          // the file the cut path names
    std::string reg_stdout;    // reg.exe's answer to the query of `reg_key`
    std::string reg_key;
    std::string scan_stdout;   // the uninstall scan's answer
  };
  const std::vector<Case> cases = {
      {"Git's InstallPath", "git", git_folder / "git.exe",
       "HKEY\r\n    InstallPath    REG_SZ    " + path_utf8(git_folder / "git.exe") + nul + "\r\n",
       "HKLM\\SOFTWARE\\GitForWindows", ""},
      {"VS Code's App Paths", "vscode", launcher,
       "HKEY\r\n    (Default)    REG_SZ    \"" + path_utf8(launcher) + nul + "\\Code.exe\"\r\n",
       "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Code.exe", ""},
      {"the VS Code uninstall scan", "vscode", launcher, "", "", path_utf8(launcher) + nul + "\\Code.exe\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto started = Standin::place(c.started, prints("2.47.1"));
    auto reg = Standin::place(bin_ / "reg.exe", json{{"default", {{"exit", 1}}}});
    if (!c.reg_key.empty()) reg.rule({{"arg", c.reg_key}, {"stdout", c.reg_stdout}});
    auto ps = corvane::testing::place_powershell(env_);
    ps.rule({{"script", "vscode-uninstall-scan"}, {"stdout", c.scan_stdout}});
    for (const auto& candidate : tool_candidate_paths(c.id)) {
      EXPECT_EQ(candidate.native().find(fs::path::value_type{}), fs::path::string_type::npos) << path_utf8(candidate);
    }
    const auto status = detect_tool(c.id);
    EXPECT_FALSE(status.installed) << status.path;
    EXPECT_EQ(started.call_count(), 0u);
    if (!c.reg_key.empty()) {
      EXPECT_GE(reg.call_count(), 1u);
    }
    fs::remove(c.started);
  }
}

TEST_F(Detection, ClaudeAndCodexUnderTheNpmPrefix) {
  const fs::path prefix = env_.root() / "npm prefix";
  auto npm = Standin::place(pf() / "nodejs/npm.cmd", prints("undefined\n\"" + path_utf8(prefix) + "\"\n"));
  Standin::place(prefix / "claude", prints("2.1.3 (Claude Code)"));
  Standin::place(prefix / "codex.exe", prints("codex-cli 0.50.0"));
  const auto claude = detect_tool("claude");
  EXPECT_TRUE(claude.installed);
  EXPECT_EQ(claude.version, "2.1.3 (Claude Code)");
  EXPECT_EQ(claude.path, shown_path(prefix / "claude"));
  const auto codex = detect_tool("codex");
  EXPECT_EQ(codex.path, shown_path(prefix / "codex.exe"));
  ASSERT_GE(npm.call_count(), 1u);
  EXPECT_EQ(npm.calls()[0].args(), (std::vector<std::string>{"config", "get", "prefix"}));

  // The shim under APPDATA\npm comes first.
  Standin::place(env_.appdata() / "npm/claude.cmd", prints("2.0.0 (Claude Code)"));
  EXPECT_EQ(detect_tool("claude").version, "2.0.0 (Claude Code)");
}

TEST_F(Detection, NpmPrefixOutput) {
  struct Case {
    const char* out;
    std::optional<std::string> prefix;
  };
  const Case cases[] = {
      {"C:\\Users\\a\\AppData\\Roaming\\npm\r\n", "C:\\Users\\a\\AppData\\Roaming\\npm"},
      {"undefined\nnull\n  \n\"D:\\cvn\\npm-global\"\nlater", "D:\\cvn\\npm-global"},
      {"\"\"\nD:\\later", std::nullopt},
      {"", std::nullopt},
      {"null\nundefined", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_npm_prefix(c.out), c.prefix) << c.out;
}

TEST_F(Detection, WhereFallbackAcceptsOnlyAWorkingProgram) {
  const fs::path elsewhere = env_.root() / "elsewhere/codex";
  auto where = Standin::place(bin_ / "where.exe", prints("", 1));
  where.rule({{"arg", "codex"}, {"stdout", "\r\n" + shown_path(elsewhere) + "\r\nsecond\r\n"}});
  auto codex = Standin::place(elsewhere, prints("", 2));
  EXPECT_FALSE(detect_tool("codex").installed);
  codex.answer({{"stdout", "codex-cli 0.1.0"}});
  const auto status = detect_tool("codex");
  EXPECT_TRUE(status.installed);
  EXPECT_EQ(status.path, shown_path(elsewhere));

  const auto foo = detect_tool("foo");
  EXPECT_EQ(foo.id, "foo");
  EXPECT_FALSE(foo.installed);
  EXPECT_EQ(foo.path, "");
}

// A candidate that another account could have planted or changed is never started: it counts
// as missing, the search goes on, and one line on standard error names it. The same holds for
// the where.exe answer, the npm.cmd that gives the prefix and a probed shim.
TEST_F(Detection, CandidatesOthersCanChangeAreSkippedAndNamed) {
  if (!corvane::testing::opens_to_others()) GTEST_SKIP() << corvane::testing::kCannotOpenToOthers;
  const fs::path root = env_.root() / "root";
  set_root(root);
  auto planted = Standin::place(root / "NodeJS/node.exe", prints("v6.6.6"));
  auto good = Standin::place(pf() / "nodejs/node.exe", prints("v22.1.0"));
  fs::permissions(root / "NodeJS", fs::perms::all, fs::perm_options::replace);  // 0777, no sticky bit
  ::testing::internal::CaptureStderr();
  const auto status = detect_tool("node");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status.version, "v22.1.0");
  EXPECT_EQ(status.path, shown_path(pf() / "nodejs/node.exe"));
  EXPECT_EQ(planted.call_count(), 0u);
  EXPECT_NE(said.find("检测跳过 " + shown_path(root / "NodeJS/node.exe") + "："), std::string::npos) << said;
  EXPECT_NE(said.find(shown_path(root / "NodeJS") + " 可被其他账户写入"), std::string::npos) << said;

  // A link into a folder others can write is held to the rule of its target.
  CORVANE_SKIP_WITHOUT_LINKS();
  const fs::path open = env_.root() / "open";
  auto linked = Standin::place(open / "node.exe", prints("v7.7.7"));
  fs::permissions(open, fs::perms::all, fs::perm_options::replace);
  fs::remove(pf() / "nodejs/node.exe");
  fs::create_symlink(open / "node.exe", pf() / "nodejs/node.exe");
  auto where = Standin::place(bin_ / "where.exe", prints("", 1));
  where.rule({{"arg", "node"}, {"stdout", shown_path(open / "node.exe") + "\r\n"}});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(detect_tool("node").installed);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(linked.call_count(), 0u);

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(probe_tool_version("node", open / "node.exe"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("检测跳过 " + shown_path(open / "node.exe")), std::string::npos);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                  fs::perm_options::replace);
  EXPECT_EQ(detect_tool("node").version, "v7.7.7");

  // npm.cmd under the install root gives the prefix only when it is safe to start.
  auto npm = Standin::place(root / "NodeJS/npm.cmd", prints(shown_path(env_.root() / "prefix")));
  where.rule({{"arg", "npm.cmd"}, {"stdout", shown_path(root / "NodeJS/npm.cmd")}});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(find_npm_cmd());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(npm.call_count(), 0u);
}

// With nothing else found, the detection result says which program was not run and why (on
// Windows a tool on a data drive or a network share, whose root lets others add to it).
TEST_F(Detection, TheReasonOfASkippedCandidateReachesTheResult) {
  if (!corvane::testing::opens_to_others()) GTEST_SKIP() << corvane::testing::kCannotOpenToOthers;
  const fs::path root = env_.root() / "root";
  set_root(root);
  auto planted = Standin::place(root / "NodeJS/node.exe", prints("v6.6.6"));
  fs::permissions(root / "NodeJS", fs::perms::all, fs::perm_options::replace);
  ::testing::internal::CaptureStderr();
  const auto status = detect_tool("node");
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(status.installed);
  EXPECT_EQ(planted.call_count(), 0u);
  EXPECT_EQ(status.skipped.rfind("检测跳过 " + shown_path(root / "NodeJS/node.exe") + "：", 0), 0u) << status.skipped;
  EXPECT_NE(status.skipped.find(shown_path(root / "NodeJS") + " 可被其他账户写入"), std::string::npos) << status.skipped;
  EXPECT_EQ(to_json(status).value("skipped", ""), status.skipped);
  EXPECT_FALSE(to_json(detect_tool("foo")).contains("skipped"));
}

TEST_F(Detection, RelativeBaseFoldersAreSkipped) {
  // Programs lying under the working folder must not be reached through an unset or
  // relative base folder.
  const fs::path work = env_.root() / "work";
  Standin::place(work / "rel/nodejs/node.exe", prints("v1.0.0"));
  Standin::place(work / "rel/nodejs/npm.cmd", prints("prefix"));
  Standin::place(work / "Programs/nodejs/node.exe", prints("v1.0.0"));
  corvane::testing::write_file(env_.appdata() / "Corvane/install-root.txt", "relative-root");
  Standin::place(work / "relative-root/NodeJS/node.exe", prints("v1.0.0"));
  const fs::path before = fs::current_path();
  fs::current_path(work);
  env_.set("ProgramFiles", "rel");
  env_.set("LOCALAPPDATA", "");
  env_.set("APPDATA", std::nullopt);
  const auto candidates = tool_candidate_paths("node");
  const auto status = detect_tool("node");
  const auto npm = find_npm_cmd();
  fs::current_path(before);
  for (const auto& c : candidates) EXPECT_TRUE(c.is_absolute()) << c;
  EXPECT_FALSE(status.installed);
  EXPECT_FALSE(npm);
  // Joined as paths, in the system's own separators, with or without a closing separator.
  const fs::path base = env_.root() / "base";
  for (const std::string& text : {path_utf8(base), path_utf8(base / "")}) {
    const auto joined = join_candidate(text, "NodeJS/node.exe");
    ASSERT_TRUE(joined) << text;
    EXPECT_EQ(path_utf8(*joined), path_utf8(base / "NodeJS" / "node.exe")) << text;
  }
  EXPECT_FALSE(join_candidate(std::nullopt, "x"));
  EXPECT_FALSE(join_candidate(std::string(""), "x"));
  EXPECT_FALSE(join_candidate(std::string("base"), "x"));
}

TEST_F(Detection, ProbeAndWait) {
  const fs::path exe = env_.root() / "shim/claude.cmd";
  EXPECT_FALSE(probe_tool_version("claude", exe));
  auto shim = Standin::place(exe, prints("", 1));
  EXPECT_FALSE(probe_tool_version("claude", exe));
  shim.answer({{"stdout", "2.1.4 (Claude Code)"}});
  const auto probed = probe_tool_version("claude", exe);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->version, "2.1.4 (Claude Code)");

  // The deadline is a limit: the wait ends on the state it waits for, however slow the machine.
  settings().tools.wait_deadline = std::chrono::seconds(120);
  settings().tools.wait_poll_interval = std::chrono::milliseconds(50);
  auto where = Standin::place(bin_ / "where.exe", prints("", 1));
  EXPECT_FALSE(wait_for_tool_state("node", false).installed);
  EXPECT_EQ(where.call_count(), 1u);  // already in the wanted state: one detection, no pause
  // Node.js appears at the third detection: detected again after each pause until then.
  const fs::path node = env_.root() / "appears" / "node.exe";
  Standin::place(node, prints("v22.12.0"));
  where.script({{"rules", json::array({{{"call", 1}, {"exit", 1}}, {{"call", 2}, {"exit", 1}}})},
                {"default", {{"stdout", shown_path(node)}}}});
  where.clear_calls();
  const auto appeared = wait_for_tool_state("node", true);
  EXPECT_TRUE(appeared.installed);
  EXPECT_EQ(appeared.version, "v22.12.0");
  EXPECT_EQ(where.call_count(), 3u);
}

}  // namespace
}  // namespace corvane::tools
