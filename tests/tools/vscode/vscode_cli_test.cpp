// VS Code's command line: finding the launcher, reading its listing, installing through it.
#include "tools/vscode/vscode_cli.h"

#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"
#include "support/file_mode.h"
#include "support/shown_path.h"
#include "tools/vscode/vscode_support.h"

namespace corvane::tools::vscode {
namespace {
namespace fs = std::filesystem;
using corvane::testing::shown_path;
using corvane::testing::Standin;
using nlohmann::json;

class VscodeCli : public test::VscodeTest {};

// Nothing placed here is removed again: each step adds a launcher that must outrank those already
// on disk, so the order of the steps is the ranking under test.
TEST_F(VscodeCli, FindingTheLauncher) {
  EXPECT_EQ(find_vscode_cli(), std::nullopt);

  // Code.exe alone among the candidates is used.
  const fs::path exe = install_dir() / "Code.exe";
  Standin::place(exe);
  EXPECT_EQ(find_vscode_cli(), exe);

  // where.exe's code.cmd beats a Code.exe candidate.
  const fs::path on_path = env_.root() / "elsewhere/bin/code.cmd";
  Standin::place(on_path);
  // Answers only when code.cmd is the sole argument; other queries exit 1. The output opens with
  // an empty line and uses CRLF, so the search must skip blanks and drop the carriage return to
  // get a usable path.
  Standin where = Standin::place(bin_ / "where.exe", {{"rules", json::array({{{"args", {"code.cmd"}}, {"stdout", "\r\n" + shown_path(on_path) + "\r\n"}}})},
                                                      {"default", {{"exit", 1}}}});
  EXPECT_EQ(find_vscode_cli(), on_path);

  // A code.cmd among the candidates comes first of all.
  place_code();
  EXPECT_EQ(find_vscode_cli(), launcher_path());
  where.clear_calls();
  EXPECT_EQ(find_vscode_cli(), launcher_path());
  // The count was cleared just before the second search, so zero shows that a code.cmd among the
  // candidates settles the matter without starting where.exe.
  EXPECT_EQ(where.call_count(), 0u);
}

// where.exe's launchers are held to the rule of the candidates: one that another account
// could have planted (its own file, or a folder on the way others may write) is named on
// standard error and never started, by the search or by the two commands that use it.
TEST_F(VscodeCli, LaunchersFromWhereThatOthersCouldPlantAreNeverRun) {
  CORVANE_SKIP_WITHOUT_OWNERS();
  struct Case {
    const char* name;
    const char* asked;  // the name where.exe answers for
    // Returns void because the ASSERT macros need that; the lambdas capture nothing, so they
    // convert to this plain pointer.
    void (*plant)(const fs::path& launcher);
  };
  // Three cases change the owner of the launcher file itself. The folder case leaves the file
  // alone and opens only its parent, so a check of the file by itself would miss it.
  const std::vector<Case> cases = {
      {"code.cmd owned by another account", "code.cmd",
       [](const fs::path& l) { ASSERT_TRUE(corvane::testing::give_to_another_account(l)); }},
      {"code.cmd in a folder anyone may write", "code.cmd",
       [](const fs::path& l) { fs::permissions(l.parent_path(), fs::perms::all, fs::perm_options::replace); }},
      {"code-insiders.cmd owned by another account", "code-insiders.cmd",
       [](const fs::path& l) { ASSERT_TRUE(corvane::testing::give_to_another_account(l)); }},
      {"code.exe owned by another account", "code.exe",
       [](const fs::path& l) { ASSERT_TRUE(corvane::testing::give_to_another_account(l)); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case (planted1, planted2 and so on) keeps the opened permissions or the
    // changed owner of one case from affecting the next.
    const fs::path launcher = env_.root() / ("planted" + std::to_string(++n)) / c.asked;
    // Would answer like a working launcher with the extension installed, so a search that accepted
    // it could go on to use it, and the call count would show it.
    Standin planted = Standin::place(launcher, {{"default", {{"stdout", "anthropic.claude-code@2.1.260"}}}});
    c.plant(launcher);
    // Only the name of this case gets an answer. For code.exe the search therefore has to go on
    // past the names that exit 1 before it meets the planted file.
    Standin::place(bin_ / "where.exe", {{"rules", json::array({{{"arg", c.asked}, {"stdout", "\r\n" + shown_path(launcher) + "\r\n"}}})},
                                        {"default", {{"exit", 1}}}});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(find_vscode_cli(), std::nullopt);
    corvane::testing::HeadlessApp app;
    // Both commands reject outright here instead of returning a result with ok set to false, and
    // the two texts differ: only installing advises getting VS Code first.
    EXPECT_EQ(app.error("install_claude_vscode_extension"), "未找到 VS Code 的 bin\\code.cmd，请先安装 Visual Studio Code。");
    EXPECT_EQ(app.error("uninstall_claude_vscode_extension"), "未找到 VS Code 的 bin\\code.cmd。");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(planted.call_count(), 0u);
    EXPECT_NE(said.find("检测跳过 " + shown_path(launcher) + "："), std::string::npos) << said;
  }

  // The same launcher of this account alone is found and used.
  const fs::path own = env_.root() / "own/bin/code.cmd";
  // The counterpart to the cases above: without it, a search that ignored where.exe altogether
  // would pass them all.
  Standin::place(own);
  Standin::place(bin_ / "where.exe", {{"rules", json::array({{{"arg", "code.cmd"}, {"stdout", shown_path(own) + "\r\n"}}})},
                                      {"default", {{"exit", 1}}}});
  EXPECT_EQ(find_vscode_cli(), own);
}

TEST(VscodeListing, Lines) {
  // Mixes CRLF and LF endings. The second line has blanks around its version, so the text after
  // the @, " 2.1.260 " and a carriage return, must be trimmed to "2.1.260".
  const std::string listing =
      "ms-python.python@2024.1.0\r\n"
      "Anthropic.Claude-Code@ 2.1.260 \r\n"
      "anthropic.claude-code@2.0.0\n"
      "anthropic.claude-code-zhcn@1.4.5\n"
      "no-at-sign-anthropic.claude-code\n";
  struct Case {
    const char* id;
    std::optional<std::string> version;
  };
  const std::vector<Case> cases = {
      {"anthropic.claude-code", "2.1.260"},  // letter case ignored; only the first match counts
      {"anthropic.claude-code-zhcn", "1.4.5"},
      {"anthropic.claude", std::nullopt},  // a longer id before the @ does not match
      {"no-at-sign-anthropic.claude-code", std::nullopt},
      {"ms-python.python", "2024.1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(listed_extension_version(listing, c.id), c.version) << c.id;
  EXPECT_EQ(listed_extension_version("", "a.b"), std::nullopt);
  // An id listed with nothing after the @ gives an empty version, not nullopt, so a caller can
  // still tell "listed" from "not listed".
  EXPECT_EQ(listed_extension_version("a.b@", "a.b"), "");
}

TEST_F(VscodeCli, ListingFailuresCountAsNotInstalled) {
  // The warning on standard error does not spoil the listing, which is read from standard output.
  Standin code = place_code({{"default", {{"stdout", "anthropic.claude-code@2.1.260"}, {"stderr", "warning"}}}});
  EXPECT_EQ(vscode_list_extensions(launcher_path(), "anthropic.claude-code"), "2.1.260");
  const auto run = code.calls().at(0);
  EXPECT_EQ(run.args(), (std::vector<std::string>{"--list-extensions", "--show-versions"}));
  EXPECT_EQ(run.var("VSCODE_NLS_CONFIG"), R"({"locale":"en"})");
  EXPECT_TRUE(run.var("VSCODE_LOGS").has_value());

  // The output still holds a matching line, so the exit code alone makes this count as not
  // installed.
  code.answer({{"stdout", "anthropic.claude-code@2.1.260"}, {"exit", 1}});
  EXPECT_EQ(vscode_list_extensions(launcher_path(), "anthropic.claude-code"), std::nullopt);
  settings().vscode.list_limit = std::chrono::milliseconds(300);
  code.answer({{"stdout", "anthropic.claude-code@2.1.260"}, {"sleep_ms", 5000}});
  EXPECT_EQ(vscode_list_extensions(launcher_path(), "anthropic.claude-code"), std::nullopt);
  // Nothing was placed at this path, so the program cannot even start; that too gives nullopt.
  EXPECT_EQ(vscode_list_extensions(env_.root() / "missing/code.cmd", "anthropic.claude-code"), std::nullopt);
}

TEST_F(VscodeCli, InstallingThroughTheLauncher) {
  corvane::testing::HeadlessApp app;
  const fs::path package = env_.root() / "cache/x.vsix";
  struct Case {
    const char* name;
    json answer;
    // No value means the install succeeded; a string, even an empty one, means it failed.
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases = {
      {"success", {{"stdout", "Extension 'x' was successfully installed."}}, std::nullopt},
      {"standard error wins", {{"exit", 1}, {"stdout", "out"}, {"stderr", "  Failed  \n"}}, "Failed"},
      {"standard output when nothing on error", {{"exit", 1}, {"stdout", " only out \n"}}, "only out"},
      {"silent exit 1: empty text", {{"exit", 1}}, ""},
  };
  Standin code = place_code();
  for (const auto& c : cases) {
    code.answer(c.answer);
    EXPECT_EQ(vscode_install_extension(app.handle(), launcher_path(), package, "VS Code 简体中文语言包"), c.failure) << c.name;
  }
  // The path goes over as UTF-8 in an argument of its own.
  EXPECT_EQ(code.calls().at(0).args(), (std::vector<std::string>{"--install-extension", path_utf8(package), "--force"}));
  // messages() joins stage and text with a blank; the display name passed to the install is set
  // into the text as given.
  EXPECT_EQ(messages(app).at(0), "install 正在通过 VS Code CLI 安装VS Code 简体中文语言包…");

  settings().vscode.install_limit = std::chrono::milliseconds(300);
  code.answer({{"sleep_ms", 5000}});
  // The text is fixed: it speaks of 60 seconds although the limit was just set to 300 ms.
  EXPECT_EQ(vscode_install_extension(app.handle(), launcher_path(), package, "x"),
            "VS Code 扩展安装超过 60 秒，已停止等待，请关闭 VS Code 后重试。");
  auto missing = vscode_install_extension(app.handle(), env_.root() / "missing/code.cmd", package, "x");
  // Stops the test here if there is no value, since the next line dereferences it.
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->starts_with("启动 VS Code 扩展安装失败：")) << *missing;
}

TEST_F(VscodeCli, OnlyCodeCmdGetsTheVscodeVariables) {
  const fs::path insiders = env_.localappdata() / "Programs/Microsoft VS Code Insiders/bin/code-insiders.cmd";
  Standin code = Standin::place(insiders, {{"default", {{"stdout", "a.b@1"}}}});
  // Found in its install folder under the local application data, with no where.exe placed.
  EXPECT_EQ(find_vscode_cli(), insiders);
  EXPECT_EQ(vscode_list_extensions(insiders, "a.b"), "1");
  // The launcher's file name decides: the same listing call through code.cmd does set both
  // variables.
  EXPECT_FALSE(code.calls().at(0).var("VSCODE_NLS_CONFIG").has_value());
  EXPECT_FALSE(code.calls().at(0).var("VSCODE_LOGS").has_value());
}

TEST(VscodeProgressEvent, PayloadFieldsInOrder) {
  // Compared as text because the order matters: a default nlohmann::json object sorts its keys and
  // would put message before stage. The Chinese text must also stay unescaped.
  EXPECT_EQ(progress_json({"detect", "正在检测…"}), R"({"stage":"detect","message":"正在检测…"})");
}

}  // namespace
}  // namespace corvane::tools::vscode
