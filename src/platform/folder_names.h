#pragma once
// What the system makes of a folder path that is about to be created.
#include <filesystem>

#include "base/result.h"

namespace corvane::platform {

// The path as the folder will stand on disk, or why the system cannot make it, in Chinese.
// On Windows a name that is a reserved device name (CON, NUL, COM1 …) is refused, and the last
// name's trailing dots and blanks are dropped as Windows drops them ("C:\tools." is made as
// C:\tools; windows_names.h). Here every name stands as written.
Result<std::filesystem::path> folder_as_made(const std::filesystem::path& folder);

}  // namespace corvane::platform
