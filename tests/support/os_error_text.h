#pragma once
// The text the program shows for a system failure whose code differs between the systems:
// `posix` (an errno value) here, `windows` (a Windows error code, with the system's own
// message) on Windows.
#include <string>
#include <system_error>

#include "lib/common/io_error.h"
#include "platform/os.h"

namespace corvane::testing {

inline std::string os_error_display(int posix, int windows) {
  return platform::is_windows() ? io_error_text(std::error_code(windows, std::system_category())) : io_error_text(posix);
}

}  // namespace corvane::testing
