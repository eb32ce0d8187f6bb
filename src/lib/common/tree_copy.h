#pragma once
// A copy of a folder tree through the file seam, so a tool's deep folders (node_modules) are
// copied past MAX_PATH on Windows too.
#include <filesystem>
#include <system_error>

namespace corvane {

// Copies the folders and plain files below `from` into `to`, which is made when missing; links,
// junctions and other entries are left out, never followed. The tree is listed before anything
// is copied. A file already at a target is an error (`is_already_there`); the first failure
// ends the copy, and what was copied so far stays.
std::error_code copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvane
