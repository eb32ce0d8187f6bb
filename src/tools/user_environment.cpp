#include "tools/user_environment.h"

#include <mutex>
#include <vector>

#include "lib/common/path_utf8.h"
#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/user_path.h"

namespace corvane::tools {

namespace {

std::mutex& user_environment_mutex() {
  static std::mutex m;
  return m;
}

// Reads the raw user Path and its kind into $path and $kind, and defines Write-UserPath.
constexpr const char* kPathCommon = R"PS(
$ErrorActionPreference = 'Stop'
$folder = [string]$env:CORVANE_PATH
$key = [Microsoft.Win32.Registry]::CurrentUser.CreateSubKey('Environment')
try {
  $kind = [Microsoft.Win32.RegistryValueKind]::ExpandString
  $path = ''
  if (@($key.GetValueNames()) -contains 'Path') {
    $found = $key.GetValueKind('Path')
    if ($found -eq [Microsoft.Win32.RegistryValueKind]::String) { $kind = $found }
    $path = [string]$key.GetValue('Path', '', [Microsoft.Win32.RegistryValueOptions]::DoNotExpandEnvironmentNames)
  }
  $entries = @($path -split ';' | Where-Object { $_.Trim().Length -gt 0 })
  $wanted = $folder.TrimEnd('\')
  $named = { param($entry) [string]::Equals($entry.TrimEnd('\'), $wanted, [StringComparison]::OrdinalIgnoreCase) }
  function Write-UserPath([string[]]$list) {
    $key.SetValue('Path', ($list -join ';'), $kind)
    if (-not ('Corvane.SettingChange' -as [type])) {
      Add-Type -Namespace Corvane -Name SettingChange -MemberDefinition '[DllImport("user32.dll", CharSet = CharSet.Unicode)] public static extern IntPtr SendMessageTimeout(IntPtr hWnd, uint Msg, UIntPtr wParam, string lParam, uint fuFlags, uint uTimeout, out UIntPtr lpdwResult);'
    }
    $ignored = [UIntPtr]::Zero
    [void][Corvane.SettingChange]::SendMessageTimeout([IntPtr]0xffff, 0x1A, [UIntPtr]::Zero, 'Environment', 2, 5000, [ref]$ignored)
  }
)PS";

constexpr const char* kAddTail = R"PS(
  if (@($entries | Where-Object { & $named $_ }).Count -eq 0) {
    Write-UserPath (@($entries) + $folder)
  }
} finally {
  $key.Dispose()
}
)PS";

constexpr const char* kRemoveTail = R"PS(
  Write-UserPath @($entries | Where-Object { -not (& $named $_) })
} finally {
  $key.Dispose()
}
)PS";

// The entries that are neither empty nor blank, as written.
std::vector<std::string_view> kept_entries(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(';', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view entry = path.substr(start, end - start);
    if (!trim(entry).empty()) out.push_back(entry);
    start = end + 1;
  }
  return out;
}

std::string_view without_trailing_backslashes(std::string_view text) {
  while (!text.empty() && text.back() == '\\') text.remove_suffix(1);
  return text;
}

bool names_folder(std::string_view entry, std::string_view folder) {
  return equals_ci(without_trailing_backslashes(entry), without_trailing_backslashes(folder));
}

std::string joined(const std::vector<std::string_view>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += ';';
    out += e;
  }
  return out;
}

enum class PathChange { Add, Remove };

// The change straight in the registry: read, apply the entry rules, write with the same kind.
Status change_user_path_in_registry(PathChange change, const std::string& folder) {
  const std::string& key = settings().tools.user_path_key;
  auto current = platform::read_user_path(key);
  if (!current) return fail(current.error());
  platform::UserPathValue next = *current;
  if (change == PathChange::Add) {
    auto added = path_with_entry(current->text, folder);
    if (!added) return {};
    next.text = std::move(*added);
  } else {
    next.text = path_without_entry(current->text, folder);
  }
  return platform::write_user_path(key, next);
}

Status run_user_script(const std::string& script, std::vector<std::pair<std::string, std::string>> env) {
  RunOptions options;
  options.env = std::move(env);
  auto run = run_command_with_timeout(powershell_exe(), {"-NoProfile", "-NonInteractive", "-Command", script},
                                      settings().tools.user_env_script_limit, options);
  if (!run) return fail(run.error());
  if (run->exit_code != 0) return fail(output_text(run.value()).err);
  return {};
}

Status change_user_path(PathChange change, const std::filesystem::path& folder) {
  std::lock_guard lock(user_environment_mutex());
  const std::string text = path_utf8(folder);
  if (platform::user_path_in_registry()) return change_user_path_in_registry(change, text);
  return run_user_script(change == PathChange::Add ? add_user_path_script() : remove_user_path_script(),
                         {{"CORVANE_PATH", text}});
}

}  // namespace

std::optional<std::string> path_with_entry(std::string_view path, std::string_view folder) {
  auto entries = kept_entries(path);
  for (const auto& e : entries)
    if (names_folder(e, folder)) return std::nullopt;
  entries.push_back(folder);
  return joined(entries);
}

std::string path_without_entry(std::string_view path, std::string_view folder) {
  std::vector<std::string_view> kept;
  for (const auto& e : kept_entries(path))
    if (!names_folder(e, folder)) kept.push_back(e);
  return joined(kept);
}

const std::string& add_user_path_script() {
  static const std::string s = tagged_script("corvane-user-path-add", std::string(kPathCommon) + kAddTail);
  return s;
}

const std::string& remove_user_path_script() {
  static const std::string s = tagged_script("corvane-user-path-remove", std::string(kPathCommon) + kRemoveTail);
  return s;
}

const std::string& set_user_variable_script() {
  static const std::string s = tagged_script(
      "corvane-user-variable",
      " [Environment]::SetEnvironmentVariable($env:CORVANE_ENV_NAME, $env:CORVANE_ENV_VALUE, 'User')");
  return s;
}

Status add_user_path(const std::filesystem::path& folder) { return change_user_path(PathChange::Add, folder); }

Status remove_user_path(const std::filesystem::path& folder) { return change_user_path(PathChange::Remove, folder); }

Status set_user_variable(std::string_view name, std::string_view value) {
  std::lock_guard lock(user_environment_mutex());
  return run_user_script(set_user_variable_script(),
                         {{"CORVANE_ENV_NAME", std::string(name)}, {"CORVANE_ENV_VALUE", std::string(value)}});
}

}  // namespace corvane::tools
