#include "desktop/desktop_detection.h"

#include <optional>

#include <gtest/gtest.h>

#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "os/named_mutex_holder.h"
#include "support/file_mode.h"
#include "support/headless_app.h"
#include "support/settings_guard.h"
#include "support/standin.h"
#include "support/temp_env.h"

namespace corvane {
namespace {
using nlohmann::json;

TEST(DesktopDetection, ParsesTheScriptOutput) {
  // The separator decides: with a '|' the package counts as installed even when the version is
  // empty, without one it does not. Blank lines are skipped and both halves trimmed, so "  1.2.3 |
  // C:\x  " gives "1.2.3" and "C:\x".
  struct Case {
    const char* out;
    bool installed;
    const char* version;
    const char* path;
  } cases[] = {
      {"1.2.3|C:\\Program Files\\WindowsApps\\Claude", true, "1.2.3", "C:\\Program Files\\WindowsApps\\Claude"},
      {"\n\n  1.2.3 | C:\\x  \r\n\n", true, "1.2.3", "C:\\x"},
      {"|C:\\x", true, "", "C:\\x"},
      {"1.2.3", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    ToolStatus s = parse_desktop_detection(c.out);
    EXPECT_EQ(s.id, "claude-desktop");
    EXPECT_EQ(s.installed, c.installed) << c.out;
    EXPECT_EQ(s.version, c.version);
    EXPECT_EQ(s.path, c.path);
  }
}

TEST(DesktopDetection, CommandRunsTheScriptThroughPowerShell) {
  testing::TempEnv env;
  auto ps = testing::place_powershell(env, {{"default", {{"stdout", "1.0.5|C:\\Claude\n"}}}});
  testing::HeadlessApp app;
  EXPECT_EQ(app.value("detect_claude_desktop"),
            json::parse(R"({"id":"claude-desktop","installed":true,"version":"1.0.5","path":"C:\\Claude"})"));
  std::vector<std::string> args;
  // The application may start PowerShell for other reasons, so the detection's run is found by its
  // script text. With no match the list stays empty and the size check stops the test before it is
  // indexed.
  for (const auto& c : ps.calls()) {
    if (c.script.find("Get-AppxPackage") != std::string::npos) args = c.args();
  }
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "-NoProfile");
  EXPECT_EQ(args[2], "-Command");
  EXPECT_NE(args[3].find("Get-AppxPackage -Name 'Claude'"), std::string::npos);

  // The output is as good as before; the exit code alone makes it not installed.
  ps.answer({{"stdout", "1.0.5|C:\\Claude"}, {"exit", 1}});
  EXPECT_EQ(app.value("detect_claude_desktop")["installed"], false);
}

TEST(DesktopDetection, NoPowerShellOrASlowOneMeansNotInstalled) {
  testing::TempEnv env;
  testing::SettingsGuard guard;
  EXPECT_FALSE(detect_claude_desktop_package().installed);  // powershell.exe is not found here
  settings().desktop.detection_timeout_seconds = 1;
  testing::place_powershell(env, {{"default", {{"stdout", "1|x"}, {"sleep_ms", 3000}}}});
  EXPECT_FALSE(detect_claude_desktop_package().installed);
}

TEST(DesktopDetection, TaskGuardSeesAnotherHolder) {
  testing::TempEnv env;
  // Gives the lock a folder of its own on systems where it lives under the runtime directory.
  env.set("XDG_RUNTIME_DIR", path_utf8(env.tmp()));
  EXPECT_TRUE(check_desktop_task_mutex());
  std::optional<testing::NamedMutexHolder> holder;
  holder.emplace(settings().desktop.task_mutex);
  ASSERT_TRUE(holder->holding());
  auto held = check_desktop_task_mutex();
  // Released before the assertions, so that the last check can show that the guard opens again.
  holder.reset();
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), "已有汉化或恢复任务正在运行，请等待完成，不要重复点击");
  EXPECT_TRUE(check_desktop_task_mutex());
}

// The tests of one run share Windows' one namespace of named mutexes: each checks a mutex of
// its own, so that one holding the installer's name is not seen by the others.
TEST(DesktopDetection, EachTestChecksATaskMutexOfItsOwn) {
  testing::TempEnv env;
  env.set("XDG_RUNTIME_DIR", path_utf8(env.tmp()));
  EXPECT_NE(settings().desktop.task_mutex, kDesktopTaskMutex);
  testing::NamedMutexHolder other_test(kDesktopTaskMutex);
  ASSERT_TRUE(other_test.holding());
  // The installer's real name is held, but the check looks at the name in the settings and passes.
  EXPECT_TRUE(check_desktop_task_mutex());
  testing::NamedMutexHolder this_test(settings().desktop.task_mutex);
  ASSERT_TRUE(this_test.holding());
  EXPECT_FALSE(check_desktop_task_mutex());
}

// Held by another account, the task cannot be waited for from here: the text says so and what
// ends it, and the task runs again once it is gone.
TEST(DesktopDetection, TaskGuardNamesAnotherAccountAndTheWayOut) {
  testing::TempEnv env;
  env.set("XDG_RUNTIME_DIR", path_utf8(env.tmp()));
  std::optional<testing::NamedMutexHolder> holder;
  holder.emplace(settings().desktop.task_mutex, true);
  // Not every process can create a mark that looks like another account's, so the test is skipped
  // where that is impossible.
  if (!holder->holding()) GTEST_SKIP() << "this process cannot hold the task mark as another account would (" << testing::kNoOtherOwners << ")";
  auto held = check_desktop_task_mutex();
  holder.reset();
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), kDesktopTaskOtherAccountText);
  EXPECT_NE(held.error().find("注销该账户"), std::string::npos);
  EXPECT_TRUE(check_desktop_task_mutex());
}

TEST(DesktopDetection, ProgressEvent) {
  testing::TempEnv env;
  std::vector<std::pair<std::string, std::string>> events;
  platform::HeadlessOptions options;
  // The sink is set before the application is built from these options, and `events` is declared
  // earlier so that it outlives the application that writes to it.
  options.on_event = [&](const std::string& n, const std::string& p) { events.emplace_back(n, p); };
  testing::HeadlessApp app(options);
  emit_desktop_progress(app.handle(), "正在下载");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "corvane:claude-desktop-progress");
  EXPECT_EQ(json::parse(events.back().second), json({{"message", "正在下载"}}));
}

}  // namespace
}  // namespace corvane
