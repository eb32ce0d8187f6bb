#pragma once
// What a console program (where.exe, reg.exe) wrote to a pipe, as UTF-8 text. Windows'
// console programs write to a pipe in the console's code page (936 on a Simplified Chinese
// system), not in UTF-8; here their output is UTF-8 already and passes unchanged.
#include <string>
#include <string_view>

namespace corvane::platform {

std::string console_output_utf8(std::string_view bytes);

}  // namespace corvane::platform
