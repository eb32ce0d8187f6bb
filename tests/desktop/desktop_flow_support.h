#pragma once
// A Claude Desktop machine for the install, removal and shortcut tests: a temporary home, the
// PowerShell stand-in that answers the detection, the elevated scripts, the signature check
// and the shortcut script, and the headless application.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/desktop_code_seam.h"
#include "lib/common/download.h"
#include "lib/common/settings.h"
#include "support/headless_app.h"
#include "support/settings_guard.h"
#include "support/standin.h"
#include "support/temp_env.h"

namespace corvane::testing {

// A text only the detection script holds.
inline constexpr const char* kDetectionScript = "Write-Output ($package.Version.ToString()";

inline nlohmann::json detected_as(const std::string& version) {
  return {{"script_contains", kDetectionScript}, {"stdout", version + "|C:\\Program Files\\WindowsApps\\Claude"}};
}

struct DesktopMachine {
  TempEnv env;
  SettingsGuard guard;
  Standin ps;

  DesktopMachine() : ps(place_powershell(env)) {
    settings().desktop.registration_poll = std::chrono::milliseconds(1);
    // Each test names its own localisation mutex folder.
    env.set("XDG_RUNTIME_DIR", env.tmp().string());
  }

  std::filesystem::path shortcut() const { return env.home() / "Desktop" / "Claude Desktop.lnk"; }

  // The rules every flow needs after its own: a successful shortcut and elevated scripts.
  void usual_rules() const {
    ps.rule({{"script", "claude-desktop-shortcut"},
             {"write_files", {{shortcut().string(), "lnk"}}},
             {"stdout", nlohmann::json({{"ok", true}, {"path", shortcut().string()}, {"kind", "AppsFolder"}}).dump()}});
    ps.rule({{"script", "claude-desktop-install"}, {"write_log", "OK"}});
    ps.rule({{"script", "claude-desktop-uninstall"}, {"write_log", "OK"}});
  }

  std::vector<StandinCall> calls_named(const std::string& name) const {
    std::vector<StandinCall> out;
    for (auto& c : ps.calls()) {
      if (c.script_name == name) out.push_back(c);
    }
    return out;
  }
  std::size_t detections() const {
    std::size_t n = 0;
    for (auto& c : ps.calls()) n += c.script.find(kDetectionScript) != std::string::npos ? 1 : 0;
    return n;
  }

  // Log folders the elevated scripts were given and that are still there.
  std::vector<std::filesystem::path> log_folders() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(env.tmp(), ec)) {
      if (e.path().filename().string().starts_with("corvane-claude-")) out.push_back(e.path());
    }
    return out;
  }
};

// The Code step answers as Claude Desktop's Code component would when it is ready.
inline void code_ready(const HeadlessApp& app) {
  set_prepare_desktop_code(app.handle(), [](const AppHandle&) -> Result<nlohmann::ordered_json> {
    return nlohmann::ordered_json{{"ok", true}, {"message", "对话组件已就绪。"}};
  });
}

inline std::vector<std::string> progress_texts(HeadlessApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.desktop().events()) {
    if (e.name == "corvane:claude-desktop-progress") out.push_back(nlohmann::json::parse(e.payload_json)["message"]);
  }
  return out;
}

inline std::string digest_of(const std::filesystem::path& file) { return sha256_file(file).value(); }

}  // namespace corvane::testing
