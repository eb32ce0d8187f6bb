#pragma once
// VS Code in Simplified Chinese: the language pack in at least its pinned version, and the
// display language `zh-cn` in VS Code's start-up arguments file argv.json.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/app_handle.h"
#include "lib/common/result.h"

namespace corvane::tools::vscode {

inline constexpr const char* kLanguagePackId = "MS-CEINTL.vscode-language-pack-zh-hans";
inline constexpr const char* kLanguagePackVersion = "1.127.2026070502";

// Nothing when the pack is current and argv.json says zh-cn, else the failure text.
std::optional<std::string> setup_vscode_chinese_locale(const AppHandle& app, const std::filesystem::path& launcher);

// VSCODE_PORTABLE's argv.json, a portable installation's data/argv.json, else the one under
// .vscode-insiders or .vscode of the profile folder.
std::filesystem::path vscode_argv_path(const std::filesystem::path& launcher, const std::filesystem::path& profile);

// Sets the locale in the file, after a one-time backup argv.json.corvane.bak.
std::optional<std::string> set_vscode_argv_locale(const std::filesystem::path& path);

}  // namespace corvane::tools::vscode
