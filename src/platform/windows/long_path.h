#pragma once
// Paths as the Windows file calls of this layer pass them to the system: past MAX_PATH in the
// extended-length form (platform/windows_long_path.h), so the tools' deep folders can be made,
// read, renamed and removed whether or not the system has long paths switched on for programs.
#include <filesystem>
#include <string>

#include "platform/windows_long_path.h"

namespace corvane::platform::win {

std::wstring file_path(const std::filesystem::path& path);

// Test seam: while set, every path `file_path` gives a file call is also handed to `observer`,
// as the system receives it (on the calling thread; calls of several threads may overlap).
// Under Wine, which takes paths past MAX_PATH in either form, it shows which form was given.
using FilePathObserver = void (*)(const std::wstring& path);
void set_file_path_observer_for_tests(FilePathObserver observer);

}  // namespace corvane::platform::win
