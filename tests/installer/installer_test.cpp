// The Windows installer, run as a user runs it: silent installs into this account's program
// folder or a folder of the user's choice, an update over a running Corvane (and one that gives
// up waiting for it), the silent uninstall, and the self-update handing over to the installer
// it downloaded. Under Wine these work in the run's own prefix.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_paths.h"
#include "lib/common/download.h"
#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "platform/os.h"
#include "platform/process.h"
#include "support/release_service_support.h"
#include "support/standin.h"
#include "support/temp_env.h"

namespace corvane::installer_test {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using corvane::testing::read_file;
using corvane::testing::Standin;
using corvane::testing::write_file;

constexpr const char* kUninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvane";

// A build path as the Windows programs name it (Wine's drive Z: is the build machine's /).
fs::path build_file(const std::string& path) {
  if (path.empty() || path.front() != '/') return utf8_path(path);
  std::string out = "Z:" + path;
  for (char& c : out) c = c == '/' ? '\\' : c;
  return utf8_path(out);
}

fs::path setup() { return build_file(CORVANE_SETUP_PATH); }
fs::path next_setup() { return build_file(CORVANE_NEXT_SETUP_PATH); }

fs::path folder_of(platform::KnownFolder which) {
  auto f = platform::known_folder(which);
  if (!f) throw std::runtime_error("a known folder is missing");
  return *f;
}
fs::path default_folder() { return folder_of(platform::KnownFolder::UserProgramFiles) / "Corvane"; }
fs::path start_menu_shortcut() {
  return folder_of(platform::KnownFolder::RoamingAppData) / "Microsoft/Windows/Start Menu/Programs/Corvane.lnk";
}
fs::path desktop_shortcut() { return folder_of(platform::KnownFolder::Profile) / "Desktop/Corvane.lnk"; }
// What the installer and the uninstaller did, and why they stopped.
fs::path installer_log() { return folder_of(platform::KnownFolder::LocalAppData) / "Corvane/installer.log"; }

bool is_there(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Runs a program to its end (bounded) and answers its exit code; -1 when it could not run.
int run(const fs::path& program, const std::vector<std::string>& args, std::string* out = nullptr) {
  auto done = run_command_with_timeout(program, args, std::chrono::minutes(5));
  if (!done) {
    ADD_FAILURE() << path_utf8(program) << ": " << done.error();
    return -1;
  }
  if (out) *out = done->out;
  return static_cast<int>(done->exit_code);
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// UTF-16LE bytes as UTF-8 text.
std::string utf8_of_utf16le(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t c = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const std::uint32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The installer's log (UTF-16 text with its byte-order mark) as UTF-8 text.
std::string installer_log_text() {
  const std::string bytes = file_bytes(installer_log());
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return bytes.empty() ? "" : "(no byte-order mark) " + bytes;
  return utf8_of_utf16le(bytes.substr(2));
}

// The values of the uninstall entry, read back through `reg export` (a UTF-16 file, so
// non-ASCII paths come back whole): name -> text, a DWORD as "0x" and hexadecimal digits.
// Empty when there is no entry.
std::map<std::string, std::string> entry_values() {
  const fs::path file = corvane::testing::fresh_test_folder("reg-") / "entry.reg";
  std::string ignored;
  std::map<std::string, std::string> out;
  if (run("reg", {"export", kUninstallKey, path_utf8(file), "/y"}, &ignored) != 0) return out;
  std::istringstream lines(utf8_of_utf16le(file_bytes(file)));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "Name"="text with \\ and \" escaped"  or  "Name"=dword:0000000a
    if (line.size() < 4 || line.front() != '"') continue;
    const auto name_end = line.find("\"=", 1);
    if (name_end == std::string::npos) continue;
    const std::string name = line.substr(1, name_end - 1);
    const std::string value = line.substr(name_end + 2);
    if (value.rfind("dword:", 0) == 0) {
      std::ostringstream hex;
      hex << "0x" << std::hex << std::stoul(value.substr(6), nullptr, 16);
      out[name] = hex.str();
    } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      std::string text;
      for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        text += value[i];
      }
      out[name] = text;
    }
  }
  return out;
}

// Polls (bounded) until `done` holds.
template <class F>
bool eventually(F done, std::chrono::seconds limit = std::chrono::seconds(180)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::uint32_t wait_for(platform::ChildProcess& child, std::chrono::seconds limit = std::chrono::seconds(300)) {
  std::optional<std::uint32_t> code;
  const bool ended = eventually([&] { return !platform::try_wait(child, code) && code.has_value(); }, limit);
  if (!ended) {
    platform::kill_tree(child);
    ADD_FAILURE() << "a program did not end in time";
    return 1000;
  }
  return *code;
}

platform::ChildProcess start(const fs::path& program, const std::vector<std::string>& args,
                             std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
                             platform::Stdio output = platform::Stdio::Null) {
  platform::SpawnSpec spec;
  spec.program = path_utf8(program);
  spec.args = args;
  spec.env = std::move(env);
  spec.stdout_mode = output;
  spec.stderr_mode = output;
  platform::ChildProcess child;
  if (const auto ec = platform::spawn(spec, child)) {
    throw std::runtime_error("cannot start " + path_utf8(program) + ": " + ec.message());
  }
  return child;
}

// An installed Corvane that runs and keeps its own file in use until `stop` exists; the
// running copy differs from the one an update brings (`old_bytes`).
struct RunningCopy {
  fs::path ready;
  fs::path stop;
  Standin standin;
  std::string old_bytes;
  platform::ChildProcess process;
};

RunningCopy start_running_copy(const fs::path& folder, const fs::path& scratch) {
  const fs::path ready = scratch / "running.ready";
  const fs::path stop = scratch / "running.stop";
  RunningCopy copy{ready, stop,
                   Standin::place(folder / "corvane.exe",
                                  {{"read_stdin", false},
                                   {"default", {{"hold_self", {{"ready", path_utf8(ready)}, {"until", path_utf8(stop)}}}}}}),
                   {}, {}};
  { std::ofstream(folder / "corvane.exe", std::ios::binary | std::ios::app) << "the old copy"; }
  copy.old_bytes = file_bytes(folder / "corvane.exe");
  copy.process = start(copy.standin.path(), {});
  return copy;
}

// Runs an installer or uninstaller to its end. Its output goes nowhere: the desktop process
// Wine starts for its first window outlives it and would hold a pipe open.
int run_setup(const fs::path& program, const std::vector<std::string>& args) {
  platform::ChildProcess child = start(program, args);
  return static_cast<int>(wait_for(child));
}

// Each test starts without an installed copy and leaves none behind: the entry, the folders
// the tests install into and the shortcuts go; so do the user data files a test made.
class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::is_windows()) GTEST_SKIP() << "the installer is a Windows program";
    clean();
  }
  void TearDown() override {
    if (!platform::is_windows()) return;
    clean();
    std::error_code ec;
    for (const auto& f : user_data_) fs::remove(f, ec);
  }
  void clean() {
    std::string ignored;
    const auto values = entry_values();
    (void)run("reg", {"delete", kUninstallKey, "/f"}, &ignored);
    std::error_code ec;
    if (auto it = values.find("InstallLocation"); it != values.end() && !it->second.empty()) {
      fs::remove_all(utf8_path(it->second), ec);
    }
    fs::remove_all(default_folder(), ec);
    fs::remove(start_menu_shortcut(), ec);
    fs::remove(desktop_shortcut(), ec);
    fs::remove(installer_log(), ec);
  }
  fs::path user_data(const fs::path& file, const std::string& content) {
    write_file(file, content);
    user_data_.push_back(file);
    return file;
  }

  std::vector<fs::path> user_data_;
};

TEST_F(Installer, SilentInstallPutsProgramShortcutsAndEntryInPlace) {
  ASSERT_EQ(run_setup(setup(), {"/S"}), 0);

  const fs::path folder = default_folder();
  for (const char* name : {"corvane.exe", "corvane.ico", "uninstall.exe"}) {
    EXPECT_TRUE(is_there(folder / name)) << name;
  }
  // The program only: no test tool, no debug information.
  EXPECT_FALSE(is_there(folder / "corvane-invoke.exe"));
  EXPECT_FALSE(is_there(folder / "corvane.exe.debug"));
#ifdef CORVANE_SHIPPED_PROGRAM_PATH
  // The very program the suites test.
  EXPECT_EQ(file_bytes(folder / "corvane.exe"), file_bytes(build_file(CORVANE_SHIPPED_PROGRAM_PATH)));
#endif
  EXPECT_TRUE(is_there(start_menu_shortcut()));
  EXPECT_TRUE(is_there(desktop_shortcut())) << "the desktop box is ticked by default";

  const auto values = entry_values();
  const std::string location = path_utf8(folder);
  EXPECT_EQ(values.at("DisplayName"), "Corvane");
  EXPECT_EQ(values.at("DisplayVersion"), CORVANE_PROJECT_VERSION);
  EXPECT_EQ(values.at("Publisher"), "corvane");
  EXPECT_EQ(values.at("DisplayIcon"), location + "\\corvane.ico");
  EXPECT_EQ(values.at("InstallLocation"), location);
  EXPECT_EQ(values.at("UninstallString"), "\"" + location + "\\uninstall.exe\"");
  EXPECT_EQ(values.at("QuietUninstallString"), "\"" + location + "\\uninstall.exe\" /S _?=" + location);
  EXPECT_EQ(values.count("DesktopShortcut"), 0u) << "the shortcut itself is the user's choice";
  EXPECT_EQ(values.at("NoModify"), "0x1");
  EXPECT_EQ(values.at("NoRepair"), "0x1");
  ASSERT_TRUE(values.count("EstimatedSize"));
  // Kilobytes, as a hexadecimal DWORD: the programs make up some megabytes.
  EXPECT_GT(std::stoul(values.at("EstimatedSize"), nullptr, 16), 1024u);

  // The log says what was done, in order.
  const std::string log = installer_log_text();
  const auto made = log.find("新建安装文件夹，仅本用户与系统可访问：" + location + "\r\n");
  const auto done = log.find("安装完成：Corvane " CORVANE_PROJECT_VERSION " 位于 " + location + "\r\n");
  EXPECT_NE(made, std::string::npos) << log;
  EXPECT_NE(done, std::string::npos) << log;
  EXPECT_LT(made, done) << log;
}

// The folder a user or a caller names: a new one is made and protected; an existing empty one,
// or one holding Corvane, is used as it is and keeps its access list; one with other files in
// it is refused and left untouched. (A /D= that names a file is dropped by NSIS itself before
// the installer's code runs, which then installs into its default folder.)
TEST_F(Installer, TakesOnlyAFolderThatIsNewEmptyOrCorvanes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name -> content, before the install
    bool folder_is_a_file;
    int exit_code;
    const char* log_line;
  };
  const std::vector<Case> cases = {
      {"a new folder", {}, false, 0, "新建安装文件夹，仅本用户与系统可访问："},
      {"an empty folder", {{"", ""}}, false, 0, "安装文件夹已存在，保留其原有权限："},
      {"a portable copy", {{"corvane.exe", "an older copy"}}, false, 0, "安装文件夹已存在，保留其原有权限："},
      {"a folder of other programs", {{"其他程序.exe", "not Corvane"}, {"data/notes.txt", "x"}}, false, 4,
       "停止："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clean();
    const fs::path folder = corvane::testing::fresh_test_folder("installer-") / utf8_path("选择的文件夹");
    if (c.folder_is_a_file) {
      write_file(folder, "a file");
    }
    for (const auto& [name, content] : c.files) {
      if (name.empty()) {
        fs::create_directories(folder);
      } else {
        write_file(folder / utf8_path(name), content);
      }
    }
    ASSERT_EQ(run_setup(setup(), {"/S", "/D=" + path_utf8(folder)}), c.exit_code);
    const std::string log = installer_log_text();
    EXPECT_NE(log.find(std::string(c.log_line) + path_utf8(folder)), std::string::npos) << log;
    if (c.exit_code == 0) {
      EXPECT_TRUE(is_there(folder / "uninstall.exe"));
      EXPECT_EQ(entry_values()["InstallLocation"], path_utf8(folder));
      continue;
    }
    // Nothing was touched: no entry, no shortcut, the files as they were.
    EXPECT_TRUE(entry_values().empty());
    EXPECT_FALSE(is_there(start_menu_shortcut()));
    EXPECT_NE(log.find("不是空文件夹，也不是 Corvane 的安装位置，未作任何改动（退出代码 4）"), std::string::npos) << log;
    if (c.folder_is_a_file) {
      EXPECT_EQ(read_file(folder), "a file");
      continue;
    }
    std::size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) ++count;
    EXPECT_EQ(count, 3u) << "only the two files and their folder";
    for (const auto& [name, content] : c.files) EXPECT_EQ(read_file(folder / utf8_path(name)), content);
  }
}

// A second install into another folder does not leave the first copy behind without an entry:
// the first copy is removed and the log says so.
TEST_F(Installer, InstallIntoAnotherFolderRemovesTheFirstCopy) {
  const fs::path scratch = corvane::testing::fresh_test_folder("installer-");
  const fs::path first = scratch / "first";
  const fs::path second = scratch / utf8_path("第二个");
  ASSERT_EQ(run_setup(setup(), {"/S", "/D=" + path_utf8(first)}), 0);
  ASSERT_TRUE(is_there(first / "corvane.exe"));
  ASSERT_EQ(run_setup(setup(), {"/S", "/D=" + path_utf8(second)}), 0);

  EXPECT_FALSE(is_there(first)) << "the first copy stays";
  EXPECT_TRUE(is_there(second / "corvane.exe"));
  const auto values = entry_values();
  EXPECT_EQ(values.at("InstallLocation"), path_utf8(second));
  EXPECT_TRUE(is_there(start_menu_shortcut()));
  EXPECT_TRUE(is_there(desktop_shortcut()));
  const std::string log = installer_log_text();
  EXPECT_NE(log.find("移除之前安装在其他位置的 Corvane：" + path_utf8(first)), std::string::npos) << log;
}

// Nobody but this account (and the system) may enter or change the installed program.
TEST_F(Installer, InstallFolderIsOnlyTheUsers) {
  if (platform::env("CORVANE_WINEPREFIX")) {
    GTEST_SKIP() << "Wine maps access lists to mode bits and reads back something else";
  }
  ASSERT_EQ(run_setup(setup(), {"/S"}), 0);
  const fs::path folder = default_folder();
  // The folder is taken as it is only when it is this account's alone; else a fresh one is made.
  const auto kept = platform::private_folder(folder.parent_path(), "Corvane");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, folder) << "others may use the install folder";
  std::error_code ec;
  if (*kept != folder) fs::remove_all(*kept, ec);
}

TEST_F(Installer, UpdateWaitsForRunningCorvaneAndKeepsFolderAndShortcutChoice) {
  // A first install into a folder of the user's choice, without the desktop shortcut.
  const fs::path folder = corvane::testing::fresh_test_folder("installer-") / utf8_path("Corvane程序");
  ASSERT_EQ(run_setup(setup(), {"/S", "/NODESKTOP", "/D=" + path_utf8(folder)}), 0);
  ASSERT_TRUE(is_there(folder / "corvane.exe"));
  EXPECT_FALSE(is_there(desktop_shortcut()));
  EXPECT_FALSE(is_there(default_folder()));

  // Corvane runs from there, keeping its own file in use until it is told to end.
  RunningCopy running = start_running_copy(folder, folder.parent_path());
  const fs::path& ready = running.ready;
  const fs::path& stop = running.stop;
  const std::string& old_bytes = running.old_bytes;
  platform::ChildProcess& corvane = running.process;
  ASSERT_TRUE(eventually([&] { return is_there(ready); }, std::chrono::seconds(60)));
  ASSERT_EQ(read_file(ready), "held");

  // The update starts while Corvane runs and must not touch it.
  platform::ChildProcess update = start(next_setup(), {"/S", "/UPDATE"});
  std::optional<std::uint32_t> early;
  const bool ended_early =
      eventually([&] { return !platform::try_wait(update, early) && early.has_value(); }, std::chrono::seconds(3));
  EXPECT_FALSE(ended_early) << "the update ended (code " << early.value_or(0) << ") while Corvane still ran";
  EXPECT_EQ(file_bytes(folder / "corvane.exe"), old_bytes);

  // Corvane ends; the update then replaces its files.
  write_file(stop, "");
  EXPECT_EQ(wait_for(corvane), 0u);
  if (!ended_early) {
    EXPECT_EQ(wait_for(update), 0u);
  }
  EXPECT_EQ(file_bytes(folder / "corvane.exe"), file_bytes(corvane::testing::standin_binary()));

  const auto values = entry_values();
  EXPECT_EQ(values.at("DisplayVersion"), CORVANE_NEXT_VERSION);
  EXPECT_EQ(values.at("InstallLocation"), path_utf8(folder)) << "an update keeps the installed folder";
  EXPECT_FALSE(is_there(default_folder()));
  EXPECT_FALSE(is_there(desktop_shortcut())) << "an update keeps the user's shortcut choice";
  EXPECT_TRUE(is_there(start_menu_shortcut()));
  // Without /R the new Corvane is not started: the one run is the copy that was running.
  EXPECT_EQ(Standin::at(folder / "corvane.exe").call_count(), 1u);
}

// The desktop shortcut is the user's choice as it stands: one the user deleted is not brought
// back by an update (every self-update is one), one that is there stays.
TEST_F(Installer, UpdateKeepsTheDesktopShortcutAsTheUserLeftIt) {
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted by the user" : "left in place");
    clean();
    ASSERT_EQ(run_setup(setup(), {"/S"}), 0);
    ASSERT_TRUE(is_there(desktop_shortcut()));
    if (deleted) fs::remove(desktop_shortcut());
    ASSERT_EQ(run_setup(next_setup(), {"/S", "/UPDATE"}), 0);
    EXPECT_EQ(entry_values()["DisplayVersion"], CORVANE_NEXT_VERSION);
    EXPECT_EQ(is_there(desktop_shortcut()), !deleted);
    EXPECT_TRUE(is_there(start_menu_shortcut()));
  }
}

// A silent update that gives up waiting for a running Corvane leaves the old copy in place and
// starts it again, so Corvane does not just disappear after a failed self-update.
TEST_F(Installer, UpdateThatGivesUpWaitingStartsTheOldCopyAgain) {
  ASSERT_EQ(run_setup(setup(), {"/S"}), 0);
  const fs::path folder = default_folder();
  RunningCopy running = start_running_copy(folder, corvane::testing::fresh_test_folder("installer-"));
  ASSERT_TRUE(eventually([&] { return is_there(running.ready); }, std::chrono::seconds(60)));
  fs::remove(running.ready);

  // Corvane never ends: the update waits one second, gives up and says so with code 3.
  EXPECT_EQ(run_setup(next_setup(), {"/S", "/UPDATE", "/R", "/WAIT=1"}), 3);
  EXPECT_EQ(file_bytes(folder / "corvane.exe"), running.old_bytes);
  EXPECT_EQ(entry_values()["DisplayVersion"], CORVANE_PROJECT_VERSION);
  EXPECT_TRUE(eventually([&] { return running.standin.call_count() == 2 && is_there(running.ready); },
                         std::chrono::seconds(60)))
      << "the old copy was not started again";
  const std::string log = installer_log_text();
  EXPECT_NE(log.find("（Corvane 仍在运行），文件未替换（退出代码 3）"), std::string::npos) << log;
  EXPECT_NE(log.find("已重新启动原来的 Corvane：" + path_utf8(folder / "corvane.exe")), std::string::npos) << log;

  // Both copies end once told to; the folder can then be cleaned up.
  write_file(running.stop, "");
  EXPECT_EQ(wait_for(running.process), 0u);
  EXPECT_TRUE(eventually([&] {
    std::error_code ec;
    fs::remove(folder / "corvane.exe", ec);
    return !is_there(folder / "corvane.exe");
  }));
}

TEST_F(Installer, SilentUninstallRemovesProgramAndKeepsUserData) {
  ASSERT_EQ(run_setup(setup(), {"/S"}), 0);
  const fs::path folder = default_folder();
  ASSERT_TRUE(is_there(folder / "uninstall.exe"));

  // The user's data: the program's own folder, the tools' root, providers and settings.
  const fs::path local = folder_of(platform::KnownFolder::LocalAppData);
  const fs::path roaming = folder_of(platform::KnownFolder::RoamingAppData);
  const fs::path profile = folder_of(platform::KnownFolder::Profile);
  const std::vector<fs::path> kept = {
      user_data(local / "Corvane/update.log", "download complete: 1 bytes\n"),
      user_data(local / "Corvane/providers.json", "{\"providers\": []}"),
      user_data(roaming / "Corvane/install-root.txt", "C:\\cvn"),
      user_data(profile / ".claude/settings.json", "{}"),
      user_data(utf8_path("C:\\cvn\\node\\node.exe"), "a tool"),
  };

  // The entry's quiet command line, run as a tool that removes programs runs it: when the
  // process it started ends, the uninstall is done (the folder and the entry gone).
  const auto values = entry_values();
  const std::string quiet = values.at("QuietUninstallString");
  ASSERT_EQ(quiet.front(), '"') << quiet;
  const auto program_end = quiet.find('"', 1);
  ASSERT_NE(program_end, std::string::npos) << quiet;
  std::vector<std::string> args;
  std::istringstream rest(quiet.substr(program_end + 1));
  for (std::string arg; rest >> arg;) args.push_back(arg);
  ASSERT_EQ(run_setup(utf8_path(quiet.substr(1, program_end - 1)), args), 0);
  EXPECT_FALSE(is_there(folder / "corvane.exe")) << "the program stays after the uninstaller ended";
  EXPECT_FALSE(is_there(folder / "corvane.ico"));
  EXPECT_TRUE(entry_values().empty()) << "the uninstall entry stays after the uninstaller ended";
  // Windows lets the running uninstaller rename itself away, so the folder goes too; Wine
  // refuses to rename a running program (a sharing violation), so there the uninstaller
  // itself is all that is left.
  if (is_there(folder)) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(path_utf8(e.path().filename()));
    EXPECT_EQ(left, std::vector<std::string>{"uninstall.exe"});
    EXPECT_TRUE(platform::env("CORVANE_WINEPREFIX").has_value()) << "the folder stays on Windows";
  }
  EXPECT_FALSE(is_there(start_menu_shortcut()));
  EXPECT_FALSE(is_there(desktop_shortcut()));
  for (const auto& f : kept) EXPECT_TRUE(is_there(f)) << path_utf8(f);
}

// The whole self-update: the installed program finds the next version on the release service,
// downloads and verifies its installer, starts it unattended and ends; the installer waits for
// it, replaces the copy and starts the new Corvane.
TEST_F(Installer, SelfUpdateHandsOverToTheDownloadedInstaller) {
  ASSERT_EQ(run_setup(setup(), {"/S"}), 0);
  const fs::path folder = default_folder();
  // The next version's corvane.exe is a stand-in that records its start and reads nothing.
  write_file(folder / "corvane.exe.standin.json", R"({"read_stdin": false})");
  // The installed copy is driven through the test tool, which no shipped installer carries.
  fs::copy_file(build_file(CORVANE_INVOKE_PATH), folder / "corvane-invoke.exe");

  const std::string package = file_bytes(next_setup());
  ASSERT_FALSE(package.empty());
  auto digest = sha256_file(next_setup());
  ASSERT_TRUE(digest) << digest.error();
  tools::test::ReleaseServer server;
  server.list_releases({tools::test::release_entry("corvane", CORVANE_NEXT_VERSION, "Corvane-Setup.exe", *digest)});
  server.file("Corvane-Setup.exe", 200, package);

  // The installed program reaches the local service through the test settings; its local
  // application data (the update log) lies in a folder with a Chinese name.
  const fs::path scratch = corvane::testing::fresh_test_folder("installer-");
  const fs::path settings_file = scratch / "settings.json";
  const fs::path local_data = scratch / utf8_path("用户数据");
  fs::create_directories(local_data);
  write_file(settings_file, json{{"tools.update_host", settings().tools.update_host},
                                 {"common.test_connect_to", settings().common.test_connect_to},
                                 {"common.test_tls_trust_file", settings().common.test_tls_trust_file}}
                                .dump());
  platform::ChildProcess old = start(folder / "corvane-invoke.exe",
                                     {"check_update", "{}", "download_update",
                                      json{{"manifest", {{"version", CORVANE_NEXT_VERSION}}}}.dump(), "--hold", "120"},
                                     {{"CORVANE_AUTOMATION", "1"},
                                      {"CORVANE_TEST_SETTINGS", path_utf8(settings_file)},
                                      {"LOCALAPPDATA", path_utf8(local_data)}},
                                     platform::Stdio::Pipe);
  // The installer inherits the program's output: read until the program ends, not to the end
  // of the output.
  std::string out;
  std::string err;
  std::optional<std::uint32_t> code;
  const bool ended = eventually([&] {
    platform::wait_pipes(old, 100ms);
    if (platform::pipe_open(old, platform::ChildStream::Out)) platform::read_available(old, platform::ChildStream::Out, out, 1 << 20);
    if (platform::pipe_open(old, platform::ChildStream::Err)) platform::read_available(old, platform::ChildStream::Err, err, 1 << 20);
    return !platform::try_wait(old, code) && code.has_value();
  });
  if (!ended) platform::kill_tree(old);
  if (platform::pipe_open(old, platform::ChildStream::Out)) platform::read_available(old, platform::ChildStream::Out, out, 1 << 20);
  platform::close_pipes(old);
  ASSERT_TRUE(ended) << out << err;
  EXPECT_EQ(*code, 0u) << "the old program ends with 0 after handing over\n" << out << err;

  std::istringstream lines(out);
  std::string check_line;
  std::string download_line;
  std::getline(lines, check_line);
  std::getline(lines, download_line);
  const json check = json::parse(check_line, nullptr, false);
  ASSERT_TRUE(check.is_object()) << out << err;
  EXPECT_EQ(check["manifest"]["version"], CORVANE_NEXT_VERSION);
  EXPECT_EQ(check["manifest"]["upToDate"], false);
  EXPECT_EQ(check["manifest"]["updateMode"], "nsis-silent-installer");
  const json download = json::parse(download_line, nullptr, false);
  ASSERT_TRUE(download.is_object()) << out << err;
  EXPECT_EQ(download["ok"], true);
  EXPECT_EQ(download["silent"], true);
  const auto installer_pid = download.value("installerPid", std::uint64_t{0});
  ASSERT_GT(installer_pid, 0u);
  EXPECT_EQ(server.requests_to("/Corvane-Setup.exe"), 1u);

  // The installer ends after the new copy is in place and started (/R).
  ASSERT_TRUE(eventually([&] { return !platform::process_alive(installer_pid); })) << "the installer still runs";
  EXPECT_EQ(entry_values()["DisplayVersion"], CORVANE_NEXT_VERSION);
  EXPECT_EQ(file_bytes(folder / "corvane.exe"), file_bytes(corvane::testing::standin_binary()));
  EXPECT_TRUE(is_there(folder / "corvane-invoke.exe"));
  const Standin started = Standin::at(folder / "corvane.exe");
  EXPECT_TRUE(eventually([&] { return started.call_count() == 1; }, std::chrono::seconds(60)))
      << "the new Corvane was not started";

  const std::string log = read_file(local_data / "Corvane/update.log");
  EXPECT_NE(log.find("installer pid: " + std::to_string(installer_pid) + "\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace corvane::installer_test
