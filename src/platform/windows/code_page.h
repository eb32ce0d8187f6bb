#pragma once
// Text in a Windows code page (a console's, an ANSI one) as UTF-8.
#include <string>
#include <string_view>

namespace corvane::platform::win {

// `bytes` read in `code_page` (936 GBK, 65001 UTF-8, 437 …): a byte sequence the code page
// does not hold becomes U+FFFD, never a throw; an unknown code page reads as UTF-8.
std::string code_page_to_utf8(std::string_view bytes, unsigned code_page);

}  // namespace corvane::platform::win
