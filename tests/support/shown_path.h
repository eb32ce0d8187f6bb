#pragma once
// A path as the program shows it: UTF-8, lexically normal, in the system's own separators
// ("C:\a\b" on Windows however the test spelled it), so a test builds its expected texts from
// paths such as `root / "NodeJS/node.exe"`.
#include <filesystem>
#include <string>

#include "lib/common/path_utf8.h"

namespace corvane::testing {

inline std::string shown_path(const std::filesystem::path& path) { return path_utf8(path.lexically_normal()); }

}  // namespace corvane::testing
