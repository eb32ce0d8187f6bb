#pragma once
// Staging folders of the MCP packages: assembled inside a component folder, then renamed into
// place; whatever is left of one is removed again only while it is, by its real path, a
// folder directly inside that component folder. Links inside are removed as links.
#include <filesystem>

namespace corvane::mcp {

// Whether anything (a link included, not followed) stands at `path`.
bool exists_no_follow(const std::filesystem::path& path);

// Removes `staging` with its contents when it is a real folder directly inside `component`;
// errors are ignored.
void remove_staging_folder(const std::filesystem::path& component, const std::filesystem::path& staging);

// Renames `from` to `to` only when nothing stands at `to` yet.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves whatever stands at `version_folder` (a damaged copy: a folder, a file or a link, which
// moves as a link) to `component/.damaged-<unique suffix>`; nothing is followed or deleted.
// False when it could not be moved.
bool move_damaged_aside(const std::filesystem::path& component, const std::filesystem::path& version_folder);

}  // namespace corvane::mcp
