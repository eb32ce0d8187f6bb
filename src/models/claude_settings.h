#pragma once
// Claude Code's user settings (profile/.claude/settings.json): reading it for the page and
// merging one provider into its `env` while keeping every key the program does not own.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/operation_result.h"
#include "lib/common/result.h"
#include "models/provider.h"

namespace corvane::models {

// The user's profile folder joined with ".claude/settings.json"; fails with
// "无法确定当前用户目录" when the profile folder cannot be determined (never a relative path).
Result<std::filesystem::path> claude_settings_path();

// The model value of the first candidate field that holds a JSON string (an empty string stops
// the walk), trimmed, every trailing "[1m]" (any case) cut, then "[1m]" appended when the
// provider's `enable1mContext` is true. Empty stays empty.
std::string env_model_value(const Provider& provider, std::initializer_list<std::string_view> names);

// Merges the provider into the settings file at `path` (atomic replace; an existing file that
// cannot be read or parsed, or is not an object, is refused and left as it is).
// Success: ok true, "Claude Code 配置已保存并应用。", file = path.
Result<OperationResult> merge_claude_settings(const std::filesystem::path& path, const Provider& provider);

// merge_claude_settings at claude_settings_path(). Used by write_claude_config and by the
// Claude Desktop route command.
Result<OperationResult> write_claude_settings_file(const Provider& provider);

// The settings file's JSON value (any type); {} when the file does not exist.
Result<nlohmann::json> read_claude_settings();

}  // namespace corvane::models
