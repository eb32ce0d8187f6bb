#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/io_error.h"
#include "platform/os.h"

namespace corvane::platform {
namespace fs = std::filesystem;

namespace {
std::mutex env_mutex;

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> home() { return absolute_env("HOME"); }

std::optional<fs::path> xdg(const char* name, const char* fallback_under_home) {
  if (auto p = absolute_env(name)) return p;
  if (auto h = home()) return *h / fallback_under_home;
  return std::nullopt;
}
}  // namespace

std::optional<std::string> env(const std::string& name) {
  std::lock_guard lock(env_mutex);
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void set_env(const std::string& name, const std::string& value) {
  std::lock_guard lock(env_mutex);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_env(const std::string& name) {
  std::lock_guard lock(env_mutex);
  ::unsetenv(name.c_str());
}

void prepare_process_environment() {
  ::signal(SIGPIPE, SIG_IGN);
  struct Fill {
    const char* windows_name;
    std::optional<fs::path> value;
  };
  const Fill fills[] = {
      {"APPDATA", xdg("XDG_CONFIG_HOME", ".config")},
      {"LOCALAPPDATA", xdg("XDG_DATA_HOME", ".local/share")},
      {"USERPROFILE", home()},
  };
  for (const auto& f : fills) {
    if (absolute_env(f.windows_name)) continue;
    if (f.value) set_env(f.windows_name, f.value->string());
  }
}

std::optional<fs::path> known_folder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Profile:
      if (auto p = absolute_env("USERPROFILE")) return p;
      return home();
    case KnownFolder::RoamingAppData:
      if (auto p = absolute_env("APPDATA")) return p;
      return xdg("XDG_CONFIG_HOME", ".config");
    case KnownFolder::LocalAppData:
      if (auto p = absolute_env("LOCALAPPDATA")) return p;
      return xdg("XDG_DATA_HOME", ".local/share");
    case KnownFolder::ProgramData:
      if (auto p = absolute_env("ProgramData")) return p;
      return xdg("XDG_DATA_HOME", ".local/share");
    case KnownFolder::UserProgramFiles:
      if (auto local = known_folder(KnownFolder::LocalAppData)) return *local / "Programs";
      return std::nullopt;
  }
  return std::nullopt;
}

char path_list_separator() { return ':'; }

bool is_windows() { return false; }

MutexHolder named_mutex_holder(const std::string& name) {
  // Windows names such as "Global\\Foo" become a lock file in the runtime folder.
  std::string safe;
  for (char c : name) safe += (c == '\\' || c == '/') ? '_' : c;
  fs::path dir;
  if (auto r = absolute_env("XDG_RUNTIME_DIR")) {
    dir = *r;
  } else {
    dir = fs::temp_directory_path();
  }
  const fs::path file = dir / (".corvane-mutex-" + safe);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? MutexHolder::AnotherAccount : MutexHolder::Nobody;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  struct stat st {};
  const bool foreign = ::fstat(fd, &st) == 0 && st.st_uid != ::geteuid();
  ::close(fd);
  if (!held) return MutexHolder::Nobody;
  return foreign ? MutexHolder::AnotherAccount : MutexHolder::ThisAccount;
}

bool named_mutex_held(const std::string& name) { return named_mutex_holder(name) != MutexHolder::Nobody; }

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

fs::path current_executable() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

Result<fs::path> current_executable_dir() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(io_error_text(ec));
  return p.parent_path();
}

}  // namespace corvane::platform
