#include "platform/io_error.h"

#include "platform/os.h"

namespace corvane {

std::string io_error_text(int errno_value) {
  const platform::SystemError error = platform::system_error_of_errno(errno_value);
  return error.text + " (os error " + std::to_string(error.code) + ")";
}

std::string io_error_text(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    return platform::system_error_text(error.value()) + " (os error " + std::to_string(error.value()) + ")";
  }
  if (error.category() == std::generic_category()) return io_error_text(error.value());
  // Another library's error: its category and code (message() is ANSI text on Windows).
  return std::string("错误 ") + error.category().name() + " " + std::to_string(error.value());
}

}  // namespace corvane
