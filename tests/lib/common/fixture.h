#pragma once
// Shared set-up of the helper tests: a temporary environment, the process preparation the
// program does at start, and the common settings restored afterwards.
#include <gtest/gtest.h>

#include <chrono>

#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "platform/os.h"
#include "platform/process.h"
#include "support/settings_guard.h"
#include "support/temp_env.h"

namespace corvane::testing {

// The system's text for a file or program that is not there: ENOENT here, Windows'
// ERROR_FILE_NOT_FOUND (in the user's language) there; both are code 2.
inline std::string file_not_found_text() {
  return platform::is_windows() ? io_error_text(std::error_code(2, std::system_category()))
                                : "No such file or directory (os error 2)";
}

// Whether the system folder holds its own powershell.exe (always on Windows, and Wine has
// one): the program falls back to it, so "no PowerShell at all" cannot be arranged there.
inline bool system_has_powershell() {
  const auto system = platform::system_folder();
  std::error_code ec;
  return system && std::filesystem::is_regular_file(*system / "WindowsPowerShell" / "v1.0" / "powershell.exe", ec);
}
inline constexpr const char* kSystemPowerShell =
    "the system folder holds its own powershell.exe (Wine's too), which the program falls back to";

class CommonTest : public ::testing::Test {
 protected:
  CommonTest() {
    platform::prepare_process_environment();
    env_.set("WINDIR", path_utf8(env_.root() / "Windows"));
    env_.set("NO_PROXY", std::nullopt);
    env_.set("no_proxy", std::nullopt);
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
      env_.set(name, std::nullopt);
    }
    settings().common.runner_poll_interval = std::chrono::milliseconds(10);
    settings().common.proxy_script_poll_interval = std::chrono::milliseconds(10);
  }

  // Puts `folder` first on the program's own PATH for this test.
  void prepend_path(const std::filesystem::path& folder) {
    const auto old = platform::env("PATH");
    env_.set("PATH", path_utf8(folder) + (old ? platform::path_list_separator() + *old : ""));
  }

  SettingsGuard guard_;
  TempEnv env_;
};

}  // namespace corvane::testing
