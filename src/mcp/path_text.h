#pragma once
// Path texts written into or compared with .claude.json: one join rule for all of them, so
// the same parts give the same text every time.
#include <string>
#include <string_view>

namespace corvane::mcp {

// The separator of this platform's path texts.
inline constexpr char kPathSeparator = '/';

// `base` and `part`, with one separator between them unless `base` already ends in one;
// `part` goes in exactly as written.
std::string join_path_text(std::string_view base, std::string_view part);

}  // namespace corvane::mcp
