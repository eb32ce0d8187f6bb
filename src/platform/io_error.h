#pragma once
// The display text of an operating-system error: the system's message for the code, then
// " (os error ", the decimal code and ")". On Windows the message is FormatMessageW's, in the
// user's language.
#include <string>
#include <system_error>

namespace corvane {

std::string io_error_text(const std::error_code& error);
// Same, for an errno value (a C library error, or one of std::generic_category): on Windows
// the matching system error's code and text, as Windows shows that failure.
std::string io_error_text(int errno_value);

}  // namespace corvane
