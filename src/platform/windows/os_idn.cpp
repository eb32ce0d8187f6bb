// International domain names through Windows' own conversion (normaliz).
#include <windows.h>
#include <winnls.h>

#include "platform/idn.h"
#include "platform/windows/utf16.h"

namespace corvane::platform {

namespace {

// Whether an ASCII label in Punycode ("xn--…") decodes and encodes back to itself, as
// libidn2 checks (IdnToAscii passes an ASCII label through unchecked).
bool punycode_round_trips(const std::wstring& label) {
  const int size = IdnToUnicode(0, label.c_str(), static_cast<int>(label.size()), nullptr, 0);
  if (size <= 0) return false;
  std::wstring unicode(static_cast<std::size_t>(size), L'\0');
  if (IdnToUnicode(0, label.c_str(), static_cast<int>(label.size()), unicode.data(), size) != size) return false;
  if (unicode == label) return false;
  const int back = IdnToAscii(0, unicode.c_str(), static_cast<int>(unicode.size()), nullptr, 0);
  if (back <= 0) return false;
  std::wstring ascii(static_cast<std::size_t>(back), L'\0');
  if (IdnToAscii(0, unicode.c_str(), static_cast<int>(unicode.size()), ascii.data(), back) != back) return false;
  return CompareStringOrdinal(ascii.c_str(), back, label.c_str(), static_cast<int>(label.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::optional<std::string> idn_label_to_ascii(const std::string& utf8_label) {
  const std::wstring wide = win::widen(utf8_label);
  if (wide.empty()) return std::nullopt;
  if (wide.size() > 4 && CompareStringOrdinal(wide.c_str(), 4, L"xn--", 4, TRUE) == CSTR_EQUAL &&
      !punycode_round_trips(wide)) {
    return std::nullopt;
  }
  // IDN_USE_STD3_ASCII_RULES is left out: the URL rules allow underscores and other ASCII the
  // host parser has already screened.
  const int size = IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  if (IdnToAscii(0, wide.c_str(), static_cast<int>(wide.size()), out.data(), size) != size) return std::nullopt;
  return win::narrow(out);
}

}  // namespace corvane::platform
