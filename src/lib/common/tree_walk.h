#pragma once
// A folder tree as it stands, links never followed: what a copy or a check of the tree walks.
// The listing goes through the file seam (platform::list_folder), so a tool's deep folders are
// walked past MAX_PATH on Windows too.
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace corvane {

// An entry's path and its own kind: a link is a link.
using TreeEntry = platform::FolderEntry;

// Every entry below `folder`, depth first in listing order, a folder before what it holds. A
// link or junction is listed and never entered, so a loop of junctions ends. An entry that
// cannot be read is left out and the walk goes on; `ec` keeps the first such error.
std::vector<TreeEntry> list_tree(const std::filesystem::path& folder, std::error_code& ec);

}  // namespace corvane
