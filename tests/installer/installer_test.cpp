// The Windows installer, run as a user runs it: silent installs into this account's program
// folder, an update over a running Corvane, the silent uninstall, and the self-update handing
// over to the installer it downloaded. Under Wine these work in the run's own prefix.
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
  for (const char* name : {"corvane-invoke.exe", "corvane.ico", "uninstall.exe"}) {
    EXPECT_TRUE(is_there(folder / name)) << name;
  }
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
  EXPECT_EQ(values.at("QuietUninstallString"), "\"" + location + "\\uninstall.exe\" /S");
  EXPECT_EQ(values.at("NoModify"), "0x1");
  EXPECT_EQ(values.at("NoRepair"), "0x1");
  ASSERT_TRUE(values.count("EstimatedSize"));
  // Kilobytes, as a hexadecimal DWORD: the programs make up some megabytes.
  EXPECT_GT(std::stoul(values.at("EstimatedSize"), nullptr, 16), 1024u);

  // The installed program runs from its folder and answers.
  std::string answer;
  EXPECT_EQ(run(folder / "corvane-invoke.exe", {"get_install_root", "{}"}, &answer), 0);
  const auto first_line = answer.substr(0, answer.find('\n'));
  EXPECT_FALSE(json::parse(first_line, nullptr, false).is_discarded()) << answer;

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
  ASSERT_TRUE(is_there(folder / "corvane-invoke.exe"));
  EXPECT_FALSE(is_there(desktop_shortcut()));
  EXPECT_FALSE(is_there(default_folder()));

  // Corvane runs from there, keeping its own file in use until it is told to end.
  const fs::path ready = folder.parent_path() / "running.ready";
  const fs::path stop = folder.parent_path() / "running.stop";
  const Standin running = Standin::place(folder / "corvane.exe",
                                         {{"read_stdin", false},
                                          {"default", {{"hold_self", {{"ready", path_utf8(ready)}, {"until", path_utf8(stop)}}}}}});
  // The running copy differs from the one the update brings.
  { std::ofstream(folder / "corvane.exe", std::ios::binary | std::ios::app) << "the old copy"; }
  const std::string old_bytes = file_bytes(folder / "corvane.exe");
  platform::ChildProcess corvane = start(running.path(), {});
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

  const auto values = entry_values();
  ASSERT_EQ(values.at("QuietUninstallString"), "\"" + path_utf8(folder) + "\\uninstall.exe\" /S");
  // The uninstaller goes on from a copy of itself in the temporary folder: poll for its end.
  ASSERT_EQ(run_setup(folder / "uninstall.exe", {"/S"}), 0);
  EXPECT_TRUE(eventually([&] { return !is_there(folder); })) << "the install folder stays";
  EXPECT_TRUE(eventually([&] { return entry_values().empty(); })) << "the uninstall entry stays";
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
