// A console program's output here: the locale of the program's children is UTF-8.
#include "platform/console_text.h"

namespace corvane::platform {

std::string console_output_utf8(std::string_view bytes) { return std::string(bytes); }

}  // namespace corvane::platform
