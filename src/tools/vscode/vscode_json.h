#pragma once
// VS Code's JSON files (settings.json, argv.json) allow line and block comments and a comma
// before a closing bracket. The reader removes those (keeping every line feed, so the strict
// reader's error lines match the file) and parses the rest strictly. Nesting deeper than 512
// levels is refused, so what is read can always be written back without deep recursion.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/json_depth.h"
#include "lib/common/result.h"

namespace corvane::tools::vscode {

inline constexpr std::size_t kMaxJsonDepth = kJsonDepthLimit;

// Pass 1: comments replaced by their line feeds.
std::string strip_json_comments(std::string_view text);
// Pass 2: a ',' whose next non-white-space character is '}' or ']' dropped.
std::string strip_trailing_commas(std::string_view text);

// The value, or the strict reader's error description (with line and column). A leading
// byte-order mark is an error, as for every strict read of the program.
Result<nlohmann::json> parse_vscode_json(std::string_view text);

// Strict JSON with the same depth limit (the .obsolete list of the extensions folder).
Result<nlohmann::json> parse_strict_json(std::string_view text);

}  // namespace corvane::tools::vscode
