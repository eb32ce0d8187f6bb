#pragma once
// The one conversion between the program's UTF-8 text and Windows' UTF-16 (wide) strings.
// Invalid input never throws: bad UTF-8 bytes and unpaired surrogates become U+FFFD.
#include <string>
#include <string_view>

namespace corvane::platform::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace corvane::platform::win
