#pragma once
// Finding npm.cmd of the installed Node.js and reading npm's global prefix.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::tools {

// The first existing candidate under the install root, ProgramFiles or LOCALAPPDATA (bases
// that are unset, empty or relative are skipped), else what where.exe finds for npm.cmd.
std::optional<std::filesystem::path> find_npm_cmd();

// `npm config get prefix`, bounded in time; none when npm fails or prints nothing usable.
std::optional<std::filesystem::path> npm_global_prefix(const std::filesystem::path& npm);

// The prefix in npm's output: the first line that is not empty, "null" or "undefined",
// double quotes removed from its ends; none when that leaves nothing.
std::optional<std::string> parse_npm_prefix(std::string_view output);

// where.exe (CommonSettings::where_program) for one name with the probe time limit (the
// runner's find_on_path has none).
std::optional<std::filesystem::path> where_with_limit(std::string_view name);

}  // namespace corvane::tools
