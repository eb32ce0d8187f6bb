#pragma once
// Small JSON and path helpers: reading loosely shaped JSON objects, writing a JSON file
// safely, and the user's home folder. JSON values here are nlohmann::json (sorted keys).
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane {

// The first key (in the given order) whose value is a JSON string, even an empty one; ""
// when none is (or `value` is not an object). Keys of other types are skipped.
std::string first_string_field(const nlohmann::json& value, std::span<const std::string_view> keys);
std::string first_string_field(const nlohmann::json& value, std::initializer_list<std::string_view> keys);

// The number of the first key holding a JSON number, or a JSON string that reads in full as
// a floating-point number (optional sign, digits, fraction, exponent, or inf / infinity /
// nan in any case; no blanks); none otherwise. Usable as a bool ("has a numeric field").
std::optional<double> has_numeric_field(const nlohmann::json& value, std::span<const std::string_view> keys);
std::optional<double> has_numeric_field(const nlohmann::json& value, std::initializer_list<std::string_view> keys);

// Whether the whole text reads as a floating-point number by the rule above.
std::optional<double> parse_float_text(std::string_view text);

// The JSON value the text holds (white space around it allowed), or none.
std::optional<nlohmann::json> parse_json_string(std::string text);

// Writes `value` pretty-printed (two blanks per level, sorted keys, no final line feed).
// "配置目录无效" for a path without a parent (empty path, root); creates missing folders.
// The bytes go to a temporary sibling that takes the target's permission bits, are flushed
// to disk, and then replace the target, so an interrupted write never truncates it.
Status write_json_file(const std::filesystem::path& path, const nlohmann::json& value);

// Replaces `path` with `bytes` through a flushed temporary sibling (keeps the permission
// bits of an existing target). Creates nothing but the sibling; the folder must exist.
Status replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

// The user's home folder: USERPROFILE when set and not empty, else the Profile known folder
// (only when the variable is missing or empty). The candidate must be absolute and exist;
// else "无法确定当前 Windows 用户目录（USERPROFILE）".
Result<std::filesystem::path> home_dir();

}  // namespace corvane
