#pragma once
// The display text of an operating-system error: the system's message for the code, then
// " (os error ", the decimal code and ")".
#include <string>
#include <system_error>

namespace corvane {

std::string io_error_text(const std::error_code& error);
// Same, for an errno value.
std::string io_error_text(int errno_value);

}  // namespace corvane
