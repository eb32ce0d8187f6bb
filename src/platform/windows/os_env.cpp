// Environment, known folders, named mutexes and the executable's path through Win32 calls.
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <mutex>
#include <vector>

#include "platform/io_error.h"
#include "platform/os.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {
namespace fs = std::filesystem;

namespace {

std::mutex env_mutex;

std::optional<std::wstring> read_env(const std::wstring& name) {
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n);
  }
}

std::optional<fs::path> absolute_env(const wchar_t* name) {
  auto v = read_env(name);
  if (!v || v->empty()) return std::nullopt;
  fs::path p(*v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> system_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  std::optional<fs::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw)) && raw != nullptr) {
    fs::path p(raw);
    if (p.is_absolute()) out = p;
  }
  CoTaskMemFree(raw);
  return out;
}

}  // namespace

std::optional<std::string> env(const std::string& name) {
  std::lock_guard lock(env_mutex);
  auto v = read_env(win::widen(name));
  if (!v) return std::nullopt;
  return win::narrow(*v);
}

void set_env(const std::string& name, const std::string& value) {
  std::lock_guard lock(env_mutex);
  const std::wstring n = win::widen(name);
  const std::wstring v = win::widen(value);
  // The C library's copy first, which some libraries read: for an empty value it removes the
  // variable (from the system's block too), so the system's own is set after it.
  _wputenv_s(n.c_str(), v.c_str());
  SetEnvironmentVariableW(n.c_str(), v.c_str());
}

void unset_env(const std::string& name) {
  std::lock_guard lock(env_mutex);
  const std::wstring n = win::widen(name);
  SetEnvironmentVariableW(n.c_str(), nullptr);
  _wputenv_s(n.c_str(), L"");
}

void prepare_process_environment() {}

// The profile folders follow USERPROFILE, APPDATA and LOCALAPPDATA when they hold absolute
// paths (Windows sets them to the known folders; a test points them elsewhere), else the
// system's known folders. ProgramData always comes from the system.
std::optional<fs::path> known_folder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::Profile:
      if (auto p = absolute_env(L"USERPROFILE")) return p;
      return system_folder(FOLDERID_Profile);
    case KnownFolder::RoamingAppData:
      if (auto p = absolute_env(L"APPDATA")) return p;
      return system_folder(FOLDERID_RoamingAppData);
    case KnownFolder::LocalAppData:
      if (auto p = absolute_env(L"LOCALAPPDATA")) return p;
      return system_folder(FOLDERID_LocalAppData);
    case KnownFolder::ProgramData:
      return system_folder(FOLDERID_ProgramData);
    case KnownFolder::UserProgramFiles:
      if (auto p = system_folder(FOLDERID_UserProgramFiles)) return p;
      // Older systems and Wine do not know the folder; its default is LocalAppData\Programs.
      if (auto local = known_folder(KnownFolder::LocalAppData)) return *local / L"Programs";
      return std::nullopt;
  }
  return std::nullopt;
}

char path_list_separator() { return ';'; }

bool is_windows() { return true; }

std::vector<std::string> program_arguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return out;
  for (int i = 1; i < count; ++i) out.push_back(win::narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

MutexHolder named_mutex_holder(const std::string& name) {
  HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, win::widen(name).c_str());
  if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED ? MutexHolder::AnotherAccount : MutexHolder::Nobody;
  const DWORD waited = WaitForSingleObject(h, 0);
  const bool held = waited == WAIT_TIMEOUT;
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(h);
  CloseHandle(h);
  return held ? MutexHolder::ThisAccount : MutexHolder::Nobody;
}

bool named_mutex_held(const std::string& name) { return named_mutex_holder(name) != MutexHolder::Nobody; }

namespace {

std::optional<fs::path> module_path(DWORD& error) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      error = GetLastError();
      return std::nullopt;
    }
    if (n < buffer.size()) return fs::path(std::wstring(buffer.data(), n));
    if (buffer.size() >= 32768) {
      error = ERROR_INSUFFICIENT_BUFFER;
      return std::nullopt;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

fs::path current_executable() {
  DWORD error = 0;
  return module_path(error).value_or(fs::path());
}

Result<fs::path> current_executable_dir() {
  DWORD error = 0;
  auto p = module_path(error);
  if (!p) return fail(io_error_text(std::error_code(static_cast<int>(error), std::system_category())));
  return p->parent_path();
}

}  // namespace corvane::platform
