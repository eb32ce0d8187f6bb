#pragma once
// Paths as the Windows file calls of this layer pass them to the system: past MAX_PATH in the
// extended-length form (platform/windows_long_path.h), so the tools' deep folders can be made,
// read, renamed and removed whether or not the system has long paths switched on for programs.
#include <filesystem>
#include <string>

#include "platform/windows_long_path.h"

namespace corvane::platform::win {

inline std::wstring file_path(const std::filesystem::path& path) { return extended_length_path(path.native()); }

}  // namespace corvane::platform::win
