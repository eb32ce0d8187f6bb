#pragma once
// Claude Desktop's Chinese interface: the localisation folder, the status file the last
// localisation left, the table of localisation releases per Claude Desktop version, the
// detection of the current state and the run of the localisation script.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane {

// LOCALAPPDATA/Corvane/claude-zh (relative when LOCALAPPDATA is not set). Creates nothing.
std::filesystem::path localization_dir();
// status.json in the localisation folder.
std::filesystem::path localization_status_path();

// The status file's JSON value; none when it is missing, unreadable, not UTF-8 or not JSON.
// Any JSON value counts, also one that is not an object.
std::optional<nlohmann::json> read_localization_status();

// The release ("9月", "10月", "11月") of a Claude Desktop version (trimmed, then compared
// whole), or the sentence telling that the version has none.
Result<std::string> localization_release_for_version(std::string_view version);

// The release a status value records: its `localizationRelease` when that is a string (only
// the three labels count), else the release of its `claudeVersion`; none otherwise.
std::optional<std::string> localization_release_from_status(const nlohmann::json& status);

struct LocalizationStatus {
  bool claude_installed = false;
  bool localized = false;
  bool needs_reapply = false;
  std::string version;
  std::string localization_release;
  std::string message;
};

// Keys in declared order: claudeInstalled, localized, needsReapply, version,
// localizationRelease, message.
nlohmann::ordered_json to_json(const LocalizationStatus& status);

// Whether Claude Desktop is shown in Chinese and, if not, whether it can be. Never fails.
LocalizationStatus detect_desktop_localization();

// Runs the localisation script of the installed version's release elevated: action "install"
// switches to Chinese, any other action restores English. Outcomes the user acts on come back
// as an OperationResult; faults of the program's own preparation as an error text.
Result<OperationResult> run_desktop_localization(const AppHandle& app, const std::string& action);

}  // namespace corvane
