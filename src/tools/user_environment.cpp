#include "tools/user_environment.h"

#include <mutex>

#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"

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

Status run_user_script(const std::string& script, std::vector<std::pair<std::string, std::string>> env) {
  std::lock_guard lock(user_environment_mutex());
  RunOptions options;
  options.env = std::move(env);
  auto run = run_command_with_timeout(powershell_exe(), {"-NoProfile", "-NonInteractive", "-Command", script},
                                      settings().tools.user_env_script_limit, options);
  if (!run) return fail(run.error());
  if (run->exit_code != 0) return fail(output_text(run.value()).err);
  return {};
}

}  // namespace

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

Status add_user_path(const std::filesystem::path& folder) {
  return run_user_script(add_user_path_script(), {{"CORVANE_PATH", folder.string()}});
}

Status remove_user_path(const std::filesystem::path& folder) {
  return run_user_script(remove_user_path_script(), {{"CORVANE_PATH", folder.string()}});
}

Status set_user_variable(std::string_view name, std::string_view value) {
  return run_user_script(set_user_variable_script(),
                         {{"CORVANE_ENV_NAME", std::string(name)}, {"CORVANE_ENV_VALUE", std::string(value)}});
}

}  // namespace corvane::tools
