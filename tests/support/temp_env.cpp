#include "support/temp_env.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane::testing {
namespace fs = std::filesystem;

namespace {
std::optional<std::string> get(const std::string& name) { return platform::env(name); }

void put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    platform::set_env(name, *value);
  } else {
    platform::unset_env(name);
  }
}

}  // namespace

TempEnv::TempEnv()
    : saved_system_folder_(settings().common.test_system_folder),
      saved_machine_data_(settings().common.test_machine_data),
      saved_task_mutex_(settings().desktop.task_mutex) {
  root_ = fresh_test_folder("corvane-test-");
  // Windows keeps one namespace of named mutexes for every program of the session: a test's
  // task mutex under the installer's own name would be seen by every test beside it.
  settings().desktop.task_mutex = std::string(kDesktopTaskMutex) + "-" + path_utf8(root_.filename());
  fs::create_directories(home());
  fs::create_directories(appdata());
  fs::create_directories(localappdata());
  fs::create_directories(tmp());
  fs::create_directories(root_ / "xdg" / "config");
  fs::create_directories(root_ / "xdg" / "data");
  fs::create_directories(root_ / "xdg" / "cache");
  fs::create_directories(root_ / "xdg" / "runtime");
  fs::permissions(root_ / "xdg" / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  set("HOME", path_utf8(home()));
  set("USERPROFILE", path_utf8(home()));
  set("APPDATA", path_utf8(appdata()));
  set("LOCALAPPDATA", path_utf8(localappdata()));
  set("XDG_CONFIG_HOME", path_utf8(root_ / "xdg" / "config"));
  set("XDG_DATA_HOME", path_utf8(root_ / "xdg" / "data"));
  set("XDG_CACHE_HOME", path_utf8(root_ / "xdg" / "cache"));
  set("XDG_RUNTIME_DIR", path_utf8(root_ / "xdg" / "runtime"));
  set("TMPDIR", path_utf8(tmp()));
  set("TEMP", path_utf8(tmp()));
  set("TMP", path_utf8(tmp()));
  set("ProgramData", path_utf8(root_ / "ProgramData"));
  // The machine's data folder too (on Windows the system's own, one for every test running
  // beside this one): the administrators' copies each test makes stay in its own folder.
  settings().common.test_machine_data = root_ / "ProgramData";
}

TempEnv::~TempEnv() {
  for (const auto& [name, value] : saved_) put(name, value);
  settings().common.test_system_folder = saved_system_folder_;
  settings().common.test_machine_data = saved_machine_data_;
  settings().desktop.task_mutex = saved_task_mutex_;
  std::error_code ec;
  if (!get("CORVANE_KEEP_TEST_FILES")) fs::remove_all(root_, ec);
}

void TempEnv::proxy_https_through(const std::string& url) {
  set("https_proxy", url);
  set("HTTPS_PROXY", url);
  set("no_proxy", std::nullopt);
  set("NO_PROXY", std::nullopt);
}

void TempEnv::set_system_folder(const fs::path& folder) {
  settings().common.test_system_folder = path_utf8(folder);
}

void TempEnv::set(const std::string& name, std::optional<std::string> value) {
  if (!saved_.count(name)) saved_[name] = get(name);
  put(name, value);
}

namespace {
// A new folder of this test's own under `base` (owner only), never one that stood there.
fs::path fresh_folder(const fs::path& base, const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[6];
    if (!platform::random_bytes(bytes, sizeof bytes)) break;
    std::string name = prefix;
    for (unsigned char b : bytes) name += "0123456789abcdef"[b & 15];
    const fs::path folder = base / name;
    const std::error_code ec = platform::make_folder(folder, 0700);
    if (!ec) return folder;
    if (!platform::is_already_there(ec)) break;
  }
  throw std::runtime_error("cannot make a test folder under " + path_utf8(base));
}
}  // namespace

namespace {
// The system's temporary folder as the process found it, before any TempEnv pointed TMPDIR
// into a folder of its own: what outlives one test (the test CA's files) must not go with it.
const fs::path& start_temp_directory() {
  static const fs::path folder = [] {
    std::error_code ec;
    return fs::temp_directory_path(ec);
  }();
  return folder;
}
[[maybe_unused]] const bool kStartTempTaken = !start_temp_directory().empty();
}  // namespace

fs::path fresh_test_folder(const std::string& prefix) {
  const auto base = get("CORVANE_TEST_TMP");
  if (base && !base->empty()) return fresh_folder(utf8_path(*base), prefix);
  return fresh_folder(start_temp_directory().empty() ? fs::temp_directory_path() : start_temp_directory(), prefix);
}


void write_file(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace corvane::testing
