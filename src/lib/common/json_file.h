#pragma once
// Writing a JSON file safely, and the user's home folder. The field readers live in
// json_fields.h (included here).
#include <filesystem>
#include <nlohmann/json.hpp>

#include "lib/common/files.h"
#include "lib/common/json_fields.h"
#include "lib/common/result.h"

namespace corvane {

// Writes `value` pretty-printed (two blanks per level, sorted keys, no final line feed).
// "配置目录无效" for a path without a parent (empty path, root); creates missing folders
// (0700). The bytes replace the file through `replace_file` with the given mode rule (a new
// file is 0600), so an interrupted write never truncates it.
Status write_json_file(const std::filesystem::path& path, const nlohmann::json& value, FileMode mode = FileMode::keep);

// The user's home folder: USERPROFILE when set and not empty, else the Profile known folder
// (only when the variable is missing or empty). The candidate must be absolute and exist;
// else "无法确定当前 Windows 用户目录（USERPROFILE）".
Result<std::filesystem::path> home_dir();

}  // namespace corvane
