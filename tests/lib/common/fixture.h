#pragma once
// Shared set-up of the helper tests: a temporary environment, the process preparation the
// program does at start, and the common settings restored afterwards.
#include <gtest/gtest.h>

#include <chrono>

#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "platform/os.h"
#include "support/settings_guard.h"
#include "support/temp_env.h"

namespace corvane::testing {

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
