#pragma once
// The component folders' paths and the texts written into or compared with .claude.json: one
// join rule and one text form for all of them, so the same parts give the same text every time.
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::mcp {

// `base` and the UTF-8 `relative` (its parts separated by '/', as the packages' manifests
// name their files), in the system's own separators.
std::filesystem::path join_path(const std::filesystem::path& base, std::string_view relative);

// A path as the program writes and shows it: UTF-8 in the system's own separators.
std::string path_text(const std::filesystem::path& path);

}  // namespace corvane::mcp
