#include "lib/common/process_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixture.h"
#include "lib/common/io_error.h"
#include "platform/process.h"
#include "support/end_process.h"
#include "support/file_mode.h"
#include "support/standin.h"

namespace corvane::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// ---- pure preparation rules ----

TEST(ChildPath, FollowsTheWindowsRules) {
  struct Case {
    const char* name;
    const char* program;
    std::optional<std::string> refreshed;
    std::optional<std::string> inherited;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"program folder first, duplicates ignoring case, empty entry kept", "C:\\x\\tool.CMD",
       std::string("C:\\A;c:\\a;;C:\\B;C:\\B"), std::string("C:\\Ignored"), std::string("C:\\x;C:\\A;;C:\\B")},
      {"bare name adds no folder", "powershell.exe", std::string("C:\\A;c:\\a;;C:\\B;C:\\B"), std::nullopt,
       std::string("C:\\A;;C:\\B")},
      {"inherited PATH when nothing was read", "C:\\x\\tool.exe", std::nullopt, std::string("C:\\P;C:\\X"),
       std::string("C:\\x;C:\\P")},
      {"quoted stretch keeps its ';' and is quoted again", "tool.exe", std::string("\"C:\\a;b\";C:\\c"), std::nullopt,
       std::string("\"C:\\a;b\";C:\\c")},
      {"no trimming, no slash normalisation", "tool.exe", std::string("C:\\A\\;C:\\A; C:\\A;C:/A"), std::nullopt,
       std::string("C:\\A\\;C:\\A; C:\\A;C:/A")},
      {"nothing at all", "tool.exe", std::nullopt, std::nullopt, std::string("")},
      {"root folder of a program", "C:\\tool.exe", std::nullopt, std::nullopt, std::string("C:\\")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(child_path_value(c.program, c.refreshed, c.inherited, ';'), c.want) << c.name;
  }
}

TEST(ChildPath, LinuxSeparatorAndUnjoinableEntries) {
  EXPECT_EQ(child_path_value("/opt/x/tool", std::nullopt, std::string("/usr/bin:/USR/BIN:/bin"), ':'),
            std::string("/opt/x:/usr/bin:/bin"));
  // An entry that cannot be joined leaves the inherited PATH alone.
  EXPECT_EQ(child_path_value("tool.exe", std::string("C:\\A;C:\\\"odd"), std::nullopt, ';').value_or("x"),
            "C:\\A;C:\\odd");  // quotes are dropped while splitting, so this joins
  EXPECT_EQ(child_path_value("C:\\q\"x\\tool.exe", std::nullopt, std::nullopt, ';'), std::nullopt);
}

TEST(ChildCommand, BatchFilesGoThroughCmdOnWindowsOnly) {
  auto windows = prepare_child_command("C:\\x\\tool.CMD", {"a", "b"}, true);
  ASSERT_TRUE(windows) << windows.error();
  EXPECT_EQ(windows->program, "cmd.exe");
  EXPECT_EQ(windows->args, (std::vector<std::string>{"/d", "/c", "call", "C:\\x\\tool.CMD", "a", "b"}));
  EXPECT_EQ(windows->creation_flags, 0x08000000u);

  auto exe = prepare_child_command("C:\\x\\tool.exe", {"a"}, true);
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->program, "C:\\x\\tool.exe");

  auto here = prepare_child_command("/opt/x/npm.cmd", {"-v"}, false);
  ASSERT_TRUE(here);
  EXPECT_EQ(here->program, "/opt/x/npm.cmd");
  EXPECT_EQ(here->args, (std::vector<std::string>{"-v"}));

  for (const char* name : {"x.bat", "X.BAT", "y.Cmd", "C:\\a.b\\z.cmd"}) EXPECT_TRUE(is_batch_file(name, true)) << name;
  for (const char* name : {"x.exe", "cmd", "C:\\dir.cmd\\tool", "x.cmdx", ".cmd"}) {
    EXPECT_FALSE(is_batch_file(name, true)) << name;
  }
  // Windows opens "x.cmd." and "x.cmd " as x.cmd: the cmd.exe rules hold for them too.
  for (const char* name : {"x.cmd.", "x.bat ", "C:\\t\\x.CMD. . ", "x.cmd..."}) {
    EXPECT_TRUE(is_batch_file(name, true)) << name;
    auto r = prepare_child_command(name, {"50%"}, true);
    EXPECT_FALSE(r) << name;
  }
  for (const char* name : {"x.cmd.exe", ". ", ".cmd.", "x.exe."}) EXPECT_FALSE(is_batch_file(name, true)) << name;
  // Elsewhere a trailing dot is part of the name.
  EXPECT_FALSE(is_batch_file("x.cmd.", false));
}

TEST(ChildCommand, RefusesWhatCmdWouldActOn) {
  for (const char* arg : {"50%", "say \"hi\"", "a^b", "line\nbreak", "bang!"}) {
    auto r = prepare_child_command("C:\\x\\npm.cmd", {"install", arg}, true);
    ASSERT_FALSE(r) << arg;
    EXPECT_NE(r.error().find("cmd.exe"), std::string::npos);
  }
  // Outside the cmd.exe road the same values are plain arguments.
  EXPECT_TRUE(prepare_child_command("C:\\x\\node.exe", {"50%", "a\"b"}, true));
  // Metacharacters that quoting neutralises are quoted on the cmd.exe road.
  EXPECT_EQ(windows_command_line({"cmd.exe", "a&b", "c d", ""}, true), "cmd.exe \"a&b\" \"c d\" \"\"");
}

TEST(ChildCommand, CRuntimeQuoting) {
  EXPECT_EQ(windows_command_line({"prog", "plain", "with space", "", "tab\there"}), "prog plain \"with space\" \"\" \"tab\there\"");
  EXPECT_EQ(windows_command_line({"a\"b"}), "a\\\"b");
  EXPECT_EQ(windows_command_line({"C:\\dir with space\\"}), "\"C:\\dir with space\\\\\"");
  EXPECT_EQ(windows_command_line({"x\\\\\"y"}), "x\\\\\\\\\\\"y");
}

TEST(TimeoutText, DropsTheFraction) {
  EXPECT_EQ(timeout_text(1900ms), "命令执行超过 1 秒，已自动终止");
  EXPECT_EQ(timeout_text(25s), "命令执行超过 25 秒，已自动终止");
  EXPECT_EQ(timeout_text(300ms), "命令执行超过 0 秒，已自动终止");
}

// ---- running children ----

class RunnerTest : public CommonTest {};

// A search path of these entries, with the system's separator.
std::string path_list(std::initializer_list<std::string> entries) {
  std::string out;
  for (const std::string& e : entries) out += (out.empty() ? "" : std::string(1, platform::path_list_separator())) + e;
  return out;
}

TEST_F(RunnerTest, ExitCodeAndOutputAreReportedNotErrors) {
  auto tool = Standin::place(env_.root() / "bin/tool.exe", {{"default", {{"stdout", "  out \n"}, {"stderr", "err"}, {"exit", 3}}}});
  auto r = run_command_with_timeout(tool.path(), {"--x"}, 5s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 3u);
  EXPECT_EQ(r->out, "  out \n");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(output_text(r.value()).out, "out");
  auto calls = tool.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args(), (std::vector<std::string>{"--x"}));
  EXPECT_EQ(calls[0].stdin_data, "");  // /dev/null, not the test's terminal

  auto plain = run_command(tool.path(), {});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->exit_code, 3u);
}

TEST_F(RunnerTest, StartFailureIsTheSystemError) {
  // Windows tells a missing folder (ERROR_PATH_NOT_FOUND, 3) from a missing file.
  const std::string no_folder = platform::is_windows() ? io_error_text(std::error_code(3, std::system_category()))
                                                       : file_not_found_text();
  auto r = run_command_with_timeout(env_.root() / "missing/tool.exe", {}, 5s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.kind(), RunErrorKind::Io);
  EXPECT_EQ(r.error(), no_folder);
  auto bare = run_command("no-such-program-anywhere.exe", {});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), file_not_found_text());
  // A missing batch file fails to start as a missing program does (Windows would start cmd.exe,
  // which reports it in its own words), in a folder that is there or not.
  fs::create_directories(env_.root() / "tools");
  for (const fs::path& batch : {env_.root() / "tools" / "missing.cmd", env_.root() / "missing" / "tool.CMD"}) {
    auto missing = run_command_with_timeout(batch, {"--version"}, 5s);
    ASSERT_FALSE(missing) << path_utf8(batch);
    EXPECT_EQ(missing.kind(), RunErrorKind::Io);
    EXPECT_EQ(missing.error(), batch.parent_path() == env_.root() / "tools" ? file_not_found_text() : no_folder);
  }
}

TEST_F(RunnerTest, ChildPathStartsWithTheProgramFolder) {
  auto tool = Standin::place(env_.root() / "tools/node.exe");
  ASSERT_TRUE(run_command(tool.path(), {}));
  const auto path = tool.calls().at(0).var("PATH");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->rfind(path_utf8(env_.root() / "tools") + platform::path_list_separator(), 0), 0u) << *path;
}

TEST_F(RunnerTest, RelativeProgramIsFoundFromTheCallersFolderNotTheChilds) {
  const fs::path base = env_.root() / "base";
  const fs::path work = env_.root() / "work";
  fs::create_directories(work);
  auto tool = Standin::place(base / "bin/rel.exe");
  const fs::path old = fs::current_path();
  fs::current_path(base);
  RunOptions o;
  o.working_dir = work;
  auto r = run_command("bin/rel.exe", {"x"}, o);
  fs::current_path(old);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(tool.call_count(), 1u);
  EXPECT_EQ(utf8_path(tool.calls().at(0).cwd), work);
}

TEST_F(RunnerTest, RefreshedPathComesFromPowerShell) {
  auto ps = place_powershell(
      env_, {{"rules", {{{"script", "corvane-refreshed-path"}, {"stdout", path_list({"/m1", "/M1", "/u1"}) + "\r\n"}}}}});
  EXPECT_EQ(refreshed_path(), path_list({"/m1", "/M1", "/u1"}));
  const auto call = ps.calls().at(0);
  EXPECT_EQ(call.args().at(0), "-NoProfile");
  EXPECT_EQ(call.args().at(2), "-Command");
  EXPECT_NE(call.script.find("GetEnvironmentVariable('Path','Machine')"), std::string::npos);

  auto tool = Standin::place(env_.root() / "tools/git.exe");
  ASSERT_TRUE(run_command(tool.path(), {}));
  EXPECT_EQ(tool.calls().at(0).var("PATH"), path_list({path_utf8(env_.root() / "tools"), "/m1", "/u1"}));

  // Empty output or a failing PowerShell gives nothing.
  ps.script({{"default", {{"stdout", "  \n"}}}});
  EXPECT_EQ(refreshed_path(), std::nullopt);
  ps.script({{"default", {{"stdout", "/x"}, {"exit", 1}}}});
  EXPECT_EQ(refreshed_path(), std::nullopt);
}

TEST_F(RunnerTest, NoPowerShellMeansNoRefreshedPath) { EXPECT_EQ(refreshed_path(), std::nullopt); }

TEST_F(RunnerTest, TimeoutStopsTheWholeTree) {
  auto tool = Standin::place(env_.root() / "bin/setup.exe", {{"default", {{"grandchild_ms", 20000}, {"sleep_ms", 20000}}}});
  const auto start = std::chrono::steady_clock::now();
  // The limit leaves the stand-in ample time to start its grandchild even on a loaded machine.
  auto r = run_command_with_timeout(tool.path(), {}, 2500ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.timed_out());
  EXPECT_EQ(r.kind(), RunErrorKind::TimedOut);
  EXPECT_EQ(r.error(), "命令执行超过 2 秒，已自动终止");
  EXPECT_LT(took, 10s);
  const std::string pid_text = read_file(tool.grandchild_pid_path());
  ASSERT_FALSE(pid_text.empty()) << "the stand-in had not started its grandchild";
  const std::uint64_t grandchild = std::stoull(pid_text);
  for (int i = 0; i < 200 && platform::process_alive(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(platform::process_alive(grandchild));
}

TEST_F(RunnerTest, GrandchildHoldingThePipesDoesNotOutliveTheLimit) {
  // The child answers and exits at once; its grandchild keeps stdout open for 20 s.
  auto tool = Standin::place(env_.root() / "bin/launcher.exe",
                             {{"default", {{"grandchild_ms", 20000}, {"stdout", "started"}, {"exit", 0}}}});
  const auto start = std::chrono::steady_clock::now();
  // The limit leaves the stand-in ample time to answer and exit even on a loaded machine.
  auto r = run_command_with_timeout(tool.path(), {}, 3s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0u);
  EXPECT_EQ(r->out, "started");
  end_process(std::stoull(read_file(tool.grandchild_pid_path())));
}

TEST_F(RunnerTest, MoreOutputThanAPipeHolds) {
  auto tool = Standin::place(env_.root() / "bin/chatty.exe",
                             {{"default", {{"stdout_fill", 3 * 1024 * 1024}, {"stderr", "done"}}}});
  auto r = run_command_with_timeout(tool.path(), {}, 20s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out.size(), 3u * 1024 * 1024);
  EXPECT_EQ(r->err, "done");
}

TEST_F(RunnerTest, InputIsWrittenAndAChildThatIgnoresItDoesNotHurt) {
  auto echo = Standin::place(env_.root() / "bin/echo.exe", {{"default", {{"echo_stdin", true}}}});
  RunOptions with_input;
  with_input.input = std::string(200 * 1024, 'i');
  auto r = run_command_with_timeout(echo.path(), {}, 10s, with_input);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out.size(), 200u * 1024);

  auto deaf = Standin::place(env_.root() / "bin/deaf.exe", {{"read_stdin", false}, {"default", {{"exit", 4}}}});
  auto d = run_command_with_timeout(deaf.path(), {}, 10s, with_input);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->exit_code, 4u);
}

TEST_F(RunnerTest, VsCodeVariablesOnlyForCodeCmd) {
  struct Case {
    const char* name;
    bool expect;
  };
  for (const Case& c : {Case{"code.cmd", true}, Case{"CODE.CMD", true}, Case{"Code.Cmd", true}, Case{"code.exe", false},
                        Case{"xcode.cmd", false}}) {
    auto tool = Standin::place(env_.root() / "vscode/bin" / c.name);
    ASSERT_TRUE(run_command_with_timeout(tool.path(), {"--list-extensions"}, 5s)) << c.name;
    const auto call = tool.calls().at(0);
    if (c.expect) {
      EXPECT_EQ(call.var("VSCODE_NLS_CONFIG"), std::string(R"({"locale":"en"})")) << c.name;
      EXPECT_EQ(call.var("VSCODE_LOGS"), path_utf8(env_.tmp() / "corvane-vscode-logs")) << c.name;
      EXPECT_TRUE(fs::is_directory(env_.tmp() / "corvane-vscode-logs"));
      if (keeps_owner_only_access()) {
        EXPECT_EQ(mode_of(env_.tmp() / "corvane-vscode-logs"), 0700u);
      }
    } else {
      EXPECT_FALSE(call.var("VSCODE_LOGS")) << c.name;
      EXPECT_FALSE(call.var("VSCODE_NLS_CONFIG")) << c.name;
    }
  }
  // A name another account took first (here: a folder open to all) is not used, where a test
  // can open a folder to others.
  if (opens_to_others()) {
    const fs::path logs = env_.tmp() / "corvane-vscode-logs";
    set_mode(logs, 0777);
    auto again = Standin::place(env_.root() / "vscode3/bin/code.cmd");
    ASSERT_TRUE(run_command_with_timeout(again.path(), {}, 5s));
    const auto other = again.calls().at(0).var("VSCODE_LOGS");
    ASSERT_TRUE(other);
    EXPECT_NE(*other, path_utf8(logs));
    EXPECT_EQ(utf8_path(*other).parent_path(), env_.tmp());
    EXPECT_EQ(mode_of(utf8_path(*other)), 0700u);
  }

  // run_command never sets them.
  auto code = Standin::place(env_.root() / "vscode2/bin/code.cmd");
  ASSERT_TRUE(run_command(code.path(), {}));
  EXPECT_FALSE(code.calls().at(0).var("VSCODE_LOGS"));
}

TEST_F(RunnerTest, FindOnPathTakesTheFirstNonBlankLine) {
  const fs::path bin = env_.root() / "sys";
  prepend_path(bin);
  auto where = Standin::place(bin / "where.exe");
  settings().common.where_program = path_utf8(where.path());
  struct Case {
    json answer;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {{{"stdout", "C:\\a\\git.exe\r\nC:\\b\\git.exe\r\n"}}, fs::path("C:\\a\\git.exe")},
      {{{"stdout", "\r\n  \r\n  C:\\c\\git.exe  \r\n"}}, fs::path("C:\\c\\git.exe")},
      {{{"stdout", "\n \n\t\n"}}, std::nullopt},
      {{{"stdout", "C:\\a\\git.exe"}, {"exit", 1}}, std::nullopt},
  };
  for (const auto& c : cases) {
    where.script({{"default", c.answer}});
    EXPECT_EQ(find_on_path("git"), c.want) << c.answer.dump();
  }
  EXPECT_EQ(where.calls().at(0).args(), (std::vector<std::string>{"git"}));
}

TEST_F(RunnerTest, FindOnPathUsesTheRefreshedPathAlone) {
  const fs::path bin = env_.root() / "sys";
  prepend_path(bin);
  auto where = Standin::place(bin / "where.exe", {{"default", {{"stdout", "/found/npm.cmd\n"}}}});
  // Windows' search finds its own where.exe before any on the Path: the setting names the stand-in.
  if (platform::is_windows()) settings().common.where_program = path_utf8(where.path());
  // The refreshed PATH must still find where.exe itself here, so it names the same folder.
  place_powershell(env_, {{"default", {{"stdout", path_list({path_utf8(bin), "/refreshed"})}}}});
  EXPECT_EQ(find_on_path("npm.cmd"), fs::path("/found/npm.cmd"));
  EXPECT_EQ(where.calls().at(0).var("PATH"), path_list({path_utf8(bin), "/refreshed"}));
}

TEST_F(RunnerTest, NoWhereExeMeansNothing) {
  settings().common.where_program = path_utf8(env_.root() / "none/where.exe");
  EXPECT_EQ(find_on_path("git"), std::nullopt);
}

// What runs as PowerShell (also with administrator rights) lies in the system folder as the
// system names it: a WINDIR of the user's own that points at a folder holding a powershell.exe
// of its choice changes nothing.
TEST_F(RunnerTest, PowerShellComesFromTheSystemFolderNeverFromWindir) {
  const fs::path planted = env_.root() / "planted";
  Standin decoy = Standin::place(planted / "System32/WindowsPowerShell/v1.0/powershell.exe",
                                 {{"default", {{"stdout", "/planted"}}}});
  env_.set("WINDIR", path_utf8(planted));
  env_.set("SystemRoot", path_utf8(planted));
  const auto system = platform::system_folder();
  const fs::path own = system ? *system / "WindowsPowerShell" / "v1.0" / "powershell.exe" : fs::path("powershell.exe");
  EXPECT_EQ(powershell_exe(), own);
  EXPECT_EQ(windows_system_folder(), system);
  (void)refreshed_path();
  EXPECT_EQ(decoy.call_count(), 0u);

  // A test's own system folder through the setting; a relative one counts as none.
  auto ps = place_powershell(env_, {{"default", {{"stdout", "/refreshed"}}}});
  EXPECT_EQ(powershell_exe(), ps.path());
  EXPECT_EQ(refreshed_path(), "/refreshed");
  EXPECT_EQ(decoy.call_count(), 0u);
  env_.set_system_folder("Windows/System32");
  EXPECT_EQ(windows_system_folder(), std::nullopt);
  EXPECT_EQ(powershell_exe(), fs::path("powershell.exe"));
}

TEST_F(RunnerTest, ParallelRunsKeepTheirOwnOutput) {
  auto tool = Standin::place(env_.root() / "bin/par.exe", {{"default", {{"echo_stdin", true}, {"sleep_ms", 50}}}});
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      RunOptions o;
      o.input = "run-" + std::to_string(i);
      auto r = run_command_with_timeout(tool.path(), {}, 10s, o);
      if (r && r->out == "run-" + std::to_string(i)) ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 8);
}

}  // namespace
}  // namespace corvane::testing
