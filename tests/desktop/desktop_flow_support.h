#pragma once
// A Claude Desktop machine for the install, removal, shortcut and localisation tests: a
// temporary home, the PowerShell stand-in that answers the detection, the elevated scripts,
// the signature check, the shortcut script and the localisation script, and the headless
// application.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/desktop_code_seam.h"
#include "lib/common/download.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "support/headless_app.h"
#include "support/settings_guard.h"
#include "support/standin.h"
#include "support/temp_env.h"

namespace corvane::testing {

// A text only the detection script holds.
inline constexpr const char* kDetectionScript = "Write-Output ($package.Version.ToString()";

inline nlohmann::json detected_as(const std::string& version,
                                  const std::string& folder = "C:\\Program Files\\WindowsApps\\Claude") {
  return {{"script_contains", kDetectionScript}, {"stdout", version + "|" + folder}};
}

// The elevated localisation command names its release's script by this file name.
inline constexpr const char* kLocalizationScript = "install_windows.ps1";

// A release's localisation script under a resource root (`root`/resources/claude-zh/…). The
// stand-in PowerShell answers for it; its text is only copied and hashed.
inline void place_localization_script(const std::filesystem::path& root, const std::string& release,
                                      const std::string& text = "# stand-in") {
  write_file(root / "resources" / "claude-zh" / utf8_path(release) / "scripts" / kLocalizationScript, text);
}

// The recorded PowerShell runs whose script holds `text`.
inline std::vector<StandinCall> calls_containing(const Standin& ps, const std::string& text) {
  std::vector<StandinCall> out;
  for (auto& c : ps.calls()) {
    if (c.script.find(text) != std::string::npos) out.push_back(c);
  }
  return out;
}

struct DesktopMachine {
  TempEnv env;
  SettingsGuard guard;
  Standin ps;

  DesktopMachine() : ps(place_powershell(env)) {
    settings().desktop.registration_poll = std::chrono::milliseconds(1);
    // Each test names its own localisation mutex folder, and the localisation finds no
    // development scripts unless the test places them.
    env.set("XDG_RUNTIME_DIR", path_utf8(env.tmp()));
    settings().desktop.localization.dev_root = env.root() / "dev";
  }

  std::filesystem::path shortcut() const { return env.home() / "Desktop" / "Claude Desktop.lnk"; }

  // The rules every flow needs after its own: a successful shortcut and elevated scripts.
  void usual_rules() const {
    ps.rule({{"script", "claude-desktop-shortcut"},
             {"write_files", {{path_utf8(shortcut()), "lnk"}}},
             {"stdout", nlohmann::json({{"ok", true}, {"path", path_utf8(shortcut())}, {"kind", "AppsFolder"}}).dump()}});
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
  std::size_t detections() const { return calls_containing(ps, kDetectionScript).size(); }

  // Log folders the elevated scripts were given and that are still there.
  std::vector<std::filesystem::path> log_folders() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(env.tmp(), ec)) {
      if (path_utf8(e.path().filename()).starts_with("corvane-claude-")) out.push_back(e.path());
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
