#pragma once
// The three VS Code user settings the Claude Code extension relies on (workspace trust off,
// VS Code's own AI chat off, a light theme), written into every user settings file of VS Code
// and VS Code Insiders, profiles included.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/result.h"

namespace corvane::tools::vscode {

// Code/User always; Code - Insiders/User and <launcher>/../../data/user-data/User only when
// they are folders; sorted, each once.
std::vector<std::filesystem::path> vscode_user_folders(const std::filesystem::path& roaming,
                                                       const std::filesystem::path& launcher);

// Each folder's settings.json, then the settings.json of its profiles that exist.
std::vector<std::filesystem::path> vscode_settings_files(const std::vector<std::filesystem::path>& user_folders);

// Writes the keys into every file; stops at the first failure.
Status update_vscode_settings(const std::filesystem::path& launcher);

// The file's text for an edit: none when it is no regular file, the reader's failure (with
// `read_prefix`) when it cannot be read or is not UTF-8 text.
Result<std::optional<std::string>> read_vscode_file(const std::filesystem::path& path, std::string_view read_prefix);

}  // namespace corvane::tools::vscode
