// Console programs' output to a pipe in the console's code page. A child started without a
// console of its caller's (this program has none) gets a new one whose output code page is
// the system's OEM code page (GetOEMCP: 936 on a Simplified Chinese system), and where.exe and
// reg.exe convert what they write to a pipe to that code page.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>

#include "platform/console_text.h"
#include "platform/windows/code_page.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {

namespace win {

std::string code_page_to_utf8(std::string_view bytes, unsigned code_page) {
  if (bytes.empty()) return {};
  if (code_page == CP_UTF8 || bytes.size() > static_cast<std::size_t>(INT_MAX) || !::IsValidCodePage(code_page)) {
    return narrow(widen(bytes));
  }
  const int size = static_cast<int>(bytes.size());
  const int wide = ::MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (wide <= 0) return narrow(widen(bytes));
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(code_page, 0, bytes.data(), size, text.data(), wide);
  return narrow(text);
}

}  // namespace win

std::string console_output_utf8(std::string_view bytes) {
  const UINT own = ::GetConsoleOutputCP();  // 0 without a console of its own
  return win::code_page_to_utf8(bytes, own != 0 ? own : ::GetOEMCP());
}

}  // namespace corvane::platform
