// International domain names through Windows' own conversion (normaliz).
#include <windows.h>
#include <winnls.h>

#include "platform/idn.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {

std::optional<std::string> idn_label_to_ascii(const std::string& utf8_label) {
  const std::wstring wide = win::widen(utf8_label);
  if (wide.empty()) return std::nullopt;
  // IDN_USE_STD3_ASCII_RULES is left out: the URL rules allow underscores and other ASCII the
  // host parser has already screened.
  const int size = IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  if (IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), out.data(), size) != size) return std::nullopt;
  return win::narrow(out);
}

}  // namespace corvane::platform
