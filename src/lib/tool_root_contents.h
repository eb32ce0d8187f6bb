#pragma once
// What the program itself puts in an install root, so that a folder holding anything else is
// known for someone else's: the tools' folders (NodeJS, Git, VSCode, Tools, npm-global, CC
// Switch, Clash Verge) and the staging and backup siblings of an installation in progress
// (<name>.installing-…, <name>.previous-…). The files Explorer leaves in any folder
// (desktop.ini, Thumbs.db) count as nobody's. Names compare without regard to ASCII case, as
// Windows compares them, in both builds.
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The first of `names` (the entries of a folder, in any order) that the program does not make
// in an install root, in the order of the names' bytes; none when every one is its own (or
// there are none).
std::optional<std::string> stranger_in_tool_root(std::vector<std::string> names);

}  // namespace corvane
