// uninstall_tool: the program's own copies in the install roots, winget for other copies,
// and npm with what it leaves behind for Claude Code and Codex.
#include "tools/tool_removal.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/path_utf8.h"
#include "support/file_mode.h"
#include "support/shown_path.h"
#include "tools/git_install.h"
#include "tools/tool_work_support.h"

namespace corvane::tools {
namespace {
namespace fs = std::filesystem;
using corvane::testing::HeadlessApp;
using corvane::testing::shown_path;
using corvane::testing::Standin;
using corvane::testing::write_file;
using nlohmann::json;

class ToolRemoval : public test::ToolWorkTest {
 protected:
  // Makes only the drive folder: the root itself stays absent until a test places a copy in it.
  // The member initializer of default_root_ has already run when this body starts.
  ToolRemoval() { fs::create_directories(default_root_.parent_path()); }
  json uninstall(const std::string& id) { return app_.value("uninstall_tool", {{"id", id}}); }

  // A managed copy of the tool in `root`: its marker files as programs that answer --version.
  void managed_copy(const std::string& id, const fs::path& root) {
    // An id other than node or git falls through to the VS Code layout, so a mistyped id builds
    // the wrong tool without an error.
    if (id == "node") {
      Standin::place(root / "NodeJS/node.exe", test::prints("v24.18.1"));
      write_file(root / "NodeJS/npm.cmd", "@echo npm");
    } else if (id == "git") {
      Standin::place(root / "Git/cmd/git.exe", test::prints("git version 2.55.0"));
      write_file(root / "Git/bin/bash.exe", "bash");
    } else {
      write_file(root / "VSCode/Code.exe", "code");
    }
  }
  std::vector<std::string> removed_path_entries() const { return user_path_removed(); }

  // The default root as the program makes it from the drive list.
  fs::path default_root_ = env_.root() / "drives" / "C" / "cvn";
  HeadlessApp app_;
};

TEST_F(ToolRemoval, ManagedCopiesInBothRootsAreRemovedAndNamed) {
  save_root();
  managed_copy("node", root_);
  managed_copy("node", default_root_);
  // The entry to keep stands between the two managed ones and holds an unexpanded variable, so
  // removing a range or every entry would show up below.
  seed_user_path({path_utf8(root_ / "NodeJS"), "%USERPROFILE%\\kept", path_utf8(default_root_ / "NodeJS")});
  const json r = uninstall("node");
  EXPECT_EQ(r["ok"], true) << r.dump();
  // Sorted by path: <tmp>/Tools before <tmp>/drives/C/cvn.
  const std::string folders = shown_path(root_ / "NodeJS") + "、" + shown_path(default_root_ / "NodeJS");
  EXPECT_EQ(r["message"], "node 已卸载，并已清理 PATH/相关环境变量：" + folders);
  EXPECT_EQ(r["detected"]["installed"], false);
  EXPECT_FALSE(fs::exists(root_ / "NodeJS"));
  EXPECT_FALSE(fs::exists(default_root_ / "NodeJS"));
  // Compares the whole list, so it also proves that the kept entry was not removed and that the
  // saved root's entry went first.
  EXPECT_EQ(removed_path_entries(), (std::vector<std::string>{path_utf8(root_ / "NodeJS"), path_utf8(default_root_ / "NodeJS")}));
}

TEST_F(ToolRemoval, EqualRootsAreSearchedOnce) {
  // Written by hand rather than through save_root(), so that the saved root is the default root.
  // Searching both without comparing them would name the same folder twice in the message.
  write_file(env_.appdata() / "Corvane/install-root.txt", path_utf8(default_root_));
  managed_copy("vscode", default_root_);
  // For VS Code the Path entry is the bin folder below the managed one. managed_copy never creates
  // bin, so the entry has to go even though its folder does not exist.
  seed_user_path({path_utf8(default_root_ / "VSCode" / "bin")});
  const json r = uninstall("vscode");
  EXPECT_EQ(r["message"], "vscode 已卸载，并已清理 PATH/相关环境变量：" + shown_path(default_root_ / "VSCode"));
  EXPECT_EQ(removed_path_entries(), std::vector<std::string>{path_utf8(default_root_ / "VSCode" / "bin")});
}

TEST_F(ToolRemoval, AnotherCopyIsNamed) {
  save_root();
  managed_copy("node", root_);
  // This copy lies outside both roots, so removal leaves it in place and detection finds it
  // afterwards.
  const fs::path other = env_.root() / "pf/nodejs/node.exe";
  Standin::place(other, test::prints("v20.0.0"));
  const json r = uninstall("node");
  EXPECT_EQ(r["ok"], true);
  // A remaining copy does not make the removal fail: ok stays true, but the message names what was
  // removed and then what is still there.
  EXPECT_EQ(r["message"], "Corvane 管理的 node 已卸载：" + shown_path(root_ / "NodeJS") + "\n系统中还存在另一份安装：" +
                              shown_path(other));
  EXPECT_EQ(r["detected"]["path"], shown_path(other));
}

TEST_F(ToolRemoval, GitClearsItsPathEntryAndBashVariable) {
  save_root();
  managed_copy("git", root_);
  seed_user_path({path_utf8(root_ / "Git" / "cmd")});
  const json r = uninstall("git");
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(removed_path_entries(), std::vector<std::string>{path_utf8(root_ / "Git" / "cmd")});
  const auto clears = runs_of("corvane-git-bash-clear");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].var("CORVANE_ENV_NAME"), "CLAUDE_CODE_GIT_BASH_PATH");
  EXPECT_EQ(clears[0].var("CORVANE_ENV_VALUE"), git_bash_path(root_ / "Git"));
  // The same value checked against a path spelled out here, because the line above would still
  // pass if git_bash_path itself returned something wrong.
  EXPECT_EQ(clears[0].var("CORVANE_ENV_VALUE"), shown_path(root_ / "Git/bin/bash.exe"));
  EXPECT_FALSE(fs::exists(root_ / "Git"));
}

TEST_F(ToolRemoval, ManagedRemovalStopsAtTheFirstFailingStep) {
  save_root();
  managed_copy("git", root_);
  // Fails the middle step: the Path entry is handled before the variable is cleared, and the
  // folder is deleted last.
  powershell().rule({{"script", "corvane-git-bash-clear"}, {"stderr", "拒绝访问"}, {"exit", 1}});
  seed_user_path({path_utf8(root_ / "Git" / "cmd")});
  const json r = uninstall("git");
  // The whole reply is compared, so a failure carries the script's stderr as its message and no
  // detected field.
  EXPECT_EQ(r, json({{"ok", false}, {"message", "拒绝访问"}, {"stderr", "拒绝访问"}}));
  // The Path entry is already gone, the folder stays.
  EXPECT_EQ(removed_path_entries().size(), 1u);
  EXPECT_TRUE(fs::exists(root_ / "Git/cmd/git.exe"));
}

TEST_F(ToolRemoval, VsCodeUninstallerRunsFirstAndLinksKeepTheirTargets) {
  save_root();
  managed_copy("vscode", root_);
  // The uninstaller's own record goes with the folder: it leaves a note outside.
  const fs::path note = env_.root() / "uninstalled.txt";
  Standin::place(root_ / "VSCode/unins000.exe", {{"default", {{"write_files", {{path_utf8(note), "ran"}}}}}});
  write_file(env_.root() / "keep/data.txt", "mine");
  const bool links = corvane::testing::makes_symbolic_links();
  // A recursive delete that followed this link would empty the keep folder outside the root. Only
  // the link itself may go.
  if (links) fs::create_directory_symlink(env_.root() / "keep", root_ / "VSCode/linked");
  const json r = uninstall("vscode");
  EXPECT_EQ(r["ok"], true) << r.dump();
  // The note exists only if the uninstaller ran, which must happen before the folder holding it is
  // deleted.
  EXPECT_EQ(corvane::testing::read_file(note), "ran");
  EXPECT_FALSE(fs::exists(root_ / "VSCode"));
  EXPECT_EQ(corvane::testing::read_file(env_.root() / "keep/data.txt"), "mine");
  // Skips last, since GTEST_SKIP returns from the test and the checks above should run on systems
  // without links too.
  if (!links) GTEST_SKIP() << corvane::testing::kNoSymbolicLinks << " (the uninstaller was checked, a link in the folder was not)";
}

TEST_F(ToolRemoval, VsCodeUninstallerFailures) {
  save_root();
  managed_copy("vscode", root_);
  // The number and the upper-case extension differ from unins000.exe, so the uninstaller has to be
  // found by pattern and without regard to case.
  auto uninstaller = Standin::place(root_ / "VSCode/Unins001.EXE", {{"default", {{"stdout", "o"}, {"stderr", "e"}, {"exit", 3}}}});
  EXPECT_EQ(uninstall("vscode")["message"], "VS Code 卸载程序执行失败\no\ne");
  EXPECT_EQ(uninstaller.calls()[0].args(), (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"}));
  // One second against a sleep of 20 makes the time limit end the run. The second attempt is
  // possible because the first failure left the folder alone.
  settings().tools.install.vscode_uninstaller_limit = std::chrono::seconds(1);
  uninstaller.answer({{"sleep_ms", 20000}});
  EXPECT_EQ(uninstall("vscode")["message"], "启动 VS Code 卸载程序失败：命令执行超过 1 秒，已自动终止");
  EXPECT_TRUE(fs::exists(root_ / "VSCode/Code.exe"));
}

// An uninstaller that another account could have planted or changed counts as absent: it is
// not run, one line names it, and the managed folder still goes.
TEST_F(ToolRemoval, PlantedVsCodeUninstallerIsNotRun) {
  CORVANE_SKIP_WITHOUT_OWNERS();
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> plant;
  };
  const std::vector<Case> cases = {
      {"owned by another account",
       [](const fs::path& folder) { ASSERT_TRUE(corvane::testing::give_to_another_account(folder / "unins000.exe")); }},
      {"in a folder others can write",
       [](const fs::path& folder) { fs::permissions(folder, fs::perms::all, fs::perm_options::replace); }},
      {"writable by others itself",
       [](const fs::path& folder) { fs::permissions(folder / "unins000.exe", fs::perms::all, fs::perm_options::replace); }},
  };
  const fs::path note = env_.root() / "uninstalled.txt";
  for (const auto& c : cases) {
    // A successful round deletes the whole folder, so each case starts from a newly built copy.
    managed_copy("vscode", default_root_);
    const fs::path folder = default_root_ / "VSCode";
    auto planted = Standin::place(folder / "unins000.exe", {{"default", {{"write_files", {{path_utf8(note), "ran"}}}}}});
    c.plant(folder);
    ::testing::internal::CaptureStderr();
    const json r = uninstall("vscode");
    // Taken before the checks, so that their own failure output is not swallowed by the capture.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r["ok"], true) << c.name << ": " << r.dump();
    EXPECT_FALSE(fs::exists(note)) << c.name;
    EXPECT_NE(said.find("检测跳过 " + shown_path(folder / "unins000.exe") + "："), std::string::npos) << c.name << ": " << said;
    EXPECT_FALSE(fs::exists(folder)) << c.name;
  }
}

TEST_F(ToolRemoval, WingetRemovesOtherCopies) {
  const fs::path git = env_.root() / "pf/Git/cmd/git.exe";
  Standin::place(git, test::prints("git version 2.40.0"));
  auto winget = Standin::place(bin_ / "winget.exe", {{"default", {{"stdout", "removed"}, {"remove_files", {path_utf8(git)}}}}});
  const json r = uninstall("git");
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["message"], "git 已静默卸载。");
  EXPECT_EQ(r["stdout"], "removed");
  ASSERT_EQ(winget.call_count(), 1u);
  EXPECT_EQ(winget.calls()[0].args(), (std::vector<std::string>{"uninstall", "--id", "Git.Git", "--exact", "--source", "winget",
                                                                 "--silent", "--disable-interactivity",
                                                                 "--accept-source-agreements"}));
}

TEST_F(ToolRemoval, StillDetectedAfterWinget) {
  Standin::place(env_.root() / "pf/Git/cmd/git.exe", test::prints("git version 2.40.0"));
  auto winget = Standin::place(bin_ / "winget.exe", {{"default", {{"stdout", "out"}, {"stderr", "err"}, {"exit", 1}}}});
  // This winget removes nothing, so git is still detected. Its stdout and stderr follow the
  // message, one line each.
  EXPECT_EQ(uninstall("git")["message"], "git 卸载后仍能检测到：git version 2.40.0\nout\nerr");

  settings().tools.install.winget_uninstall_limit = std::chrono::seconds(1);
  winget.answer({{"sleep_ms", 20000}});
  // The empty line is the missing stdout: the timeout text takes the place of stderr after it.
  EXPECT_EQ(uninstall("git")["message"], "git 卸载后仍能检测到：git version 2.40.0\n\n命令执行超过 1 秒，已自动终止");

  fs::remove(bin_ / "winget.exe");
  EXPECT_EQ(uninstall("git")["message"], "git 卸载后仍能检测到：git version 2.40.0");
}

TEST_F(ToolRemoval, ClaudeCodeLeftovers) {
  // No rule in place_npm deletes files on uninstall, so the leftovers checked below must be
  // cleared by the program itself, in the npm prefix and in the npm folder under appdata.
  auto npm = place_npm(prefix());
  const fs::path npm_dir = env_.appdata() / "npm";
  write_file(npm_dir / "claude.cmd", "shim");
  write_file(npm_dir / "claude.ps1", "shim");
  write_file(npm_dir / "node_modules/@anthropic-ai/claude-code/package.json", "{}");
  // A folder named like a shim is the user's.
  write_file(prefix() / "claude/notes.txt", "mine");
  write_file(prefix() / "claude.cmd", "shim");
  // A link goes as itself: its target stays.
  write_file(env_.root() / "elsewhere/cli.js", "target");
  // Creates only the scope folder, leaving the name claude-code free for either a link or a real
  // folder.
  fs::create_directories(prefix() / "node_modules/@anthropic-ai");
  const bool links = corvane::testing::makes_symbolic_links();
  if (links) {
    fs::create_directory_symlink(env_.root() / "elsewhere", prefix() / "node_modules/@anthropic-ai/claude-code");
    fs::create_symlink(env_.root() / "elsewhere/cli.js", prefix() / "claude.ps1");
  } else {
    write_file(prefix() / "node_modules/@anthropic-ai/claude-code/package.json", "{}");
    write_file(prefix() / "claude.ps1", "shim");
  }
  write_file(env_.home() / ".claude/settings.json", "{}");
  write_file(env_.home() / ".claude.json", "{}");

  const json r = uninstall("claude");
  EXPECT_EQ(r, json({{"ok", true}, {"message", "Claude Code 已卸载并清理全局配置。"}}));
  const auto removals = runs(npm, "uninstall");
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].args(), (std::vector<std::string>{"uninstall", "-g", "@anthropic-ai/claude-code"}));
  EXPECT_FALSE(fs::exists(npm_dir / "claude.cmd"));
  EXPECT_FALSE(fs::exists(npm_dir / "claude.ps1"));
  EXPECT_FALSE(fs::exists(npm_dir / "node_modules/@anthropic-ai/claude-code"));
  EXPECT_TRUE(fs::exists(prefix() / "claude/notes.txt"));
  EXPECT_FALSE(fs::exists(prefix() / "claude.cmd"));
  // symlink_status looks at the link itself. A plain exists follows it and would miss a link whose
  // target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix() / "claude.ps1")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(prefix() / "node_modules/@anthropic-ai/claude-code")));
  EXPECT_EQ(corvane::testing::read_file(env_.root() / "elsewhere/cli.js"), "target");
  EXPECT_FALSE(fs::exists(env_.home() / ".claude"));
  // Only the .claude folder is cleared; the .claude.json file beside it stays.
  EXPECT_TRUE(fs::exists(env_.home() / ".claude.json"));
  if (!links) GTEST_SKIP() << corvane::testing::kNoSymbolicLinks << " (the leftovers went as plain files and folders; links were not tried)";
}

TEST_F(ToolRemoval, CodexKeepsItsLoginAndFailsWhileStillFound) {
  auto npm = place_npm(prefix());
  write_file(prefix() / "codex.cmd", "shim");
  write_file(prefix() / "node_modules/@openai/codex/package.json", "{}");
  write_file(env_.home() / ".codex/auth.json", "{}");
  EXPECT_EQ(uninstall("codex")["message"], "Codex 已卸载；登录信息与用户配置已保留。");
  EXPECT_EQ(runs(npm, "uninstall")[0].args(), (std::vector<std::string>{"uninstall", "-g", "@openai/codex"}));
  EXPECT_FALSE(fs::exists(prefix() / "codex.cmd"));
  EXPECT_FALSE(fs::exists(prefix() / "node_modules/@openai/codex"));
  EXPECT_TRUE(fs::exists(env_.home() / ".codex/auth.json"));

  // A copy outside the prefix stays and is still found.
  Standin::place(env_.appdata() / "npm/codex.cmd", test::prints("codex-cli 0.1.0"));
  // Unlike Claude Code's shims, a codex.cmd in this folder is not cleaned up, so detection finds
  // it and the reply is a failure.
  EXPECT_EQ(uninstall("codex"), json({{"ok", false}, {"message", "Codex 卸载后仍可检测到。"}, {"stderr", "Codex 卸载后仍可检测到。"}}));
}

TEST_F(ToolRemoval, UnknownId) {
  // Ids are matched with their case: "git" is known, "Git" is not.
  EXPECT_EQ(uninstall("Git"), json({{"ok", false}, {"message", "未知组件"}, {"stderr", "未知组件"}}));
  // The id is refused before any PowerShell script is started.
  EXPECT_EQ(powershell().call_count(), 0u);
}

}  // namespace
}  // namespace corvane::tools
