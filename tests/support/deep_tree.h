#pragma once
// A tool's tree that lies past MAX_PATH once unpacked, as a package's nested node_modules do:
// the archive that holds it and the names it makes.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/zip_fixture.h"

namespace corvane::testing {

struct DeepTree {
  std::vector<ZipFixtureEntry> entries;  // the archive's entries
  std::vector<std::string> folders;      // every folder it makes, '/'-separated, a parent first
  std::map<std::string, std::string> files;  // every file and its content
};

// node_modules folders nested until a path below `under` passes `length` characters (as the
// system counts them: UTF-16 units on Windows), with a Chinese name among them; files at the
// top, halfway and at the bottom, and an empty folder entry at the bottom.
DeepTree deep_tool_tree(const std::filesystem::path& under, std::size_t length);

}  // namespace corvane::testing
