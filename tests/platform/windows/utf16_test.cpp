// The one UTF-8 <-> UTF-16 conversion of the Windows build, run as a Windows program.
#include "platform/windows/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::platform::win {
namespace {

struct Pair {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

// Both directions agree on well-formed text, including characters outside the BMP
// (two UTF-16 units) and embedded NUL characters.
TEST(Utf16, WellFormedTextRoundTrips) {
  const Pair cases[] = {
      {"empty", "", L""},
      {"ascii", "C:\\Users\\dev\\a b.txt", L"C:\\Users\\dev\\a b.txt"},
      {"chinese", "\xE7\x94\xA8\xE6\x88\xB7\\\xE6\xA1\x8C\xE9\x9D\xA2", L"\u7528\u6237\\\u684C\u9762"},
      {"astral", "\xF0\x9F\x98\x80x", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00), L'x'}},
      {"embedded nul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"last BMP character", "\xEF\xBF\xBF", std::wstring{wchar_t(0xFFFF)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(widen(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(narrow(c.utf16), c.utf8) << c.name;
  }
}

// Broken input never throws and never vanishes silently: each bad part becomes U+FFFD and the
// text around it is kept.
TEST(Utf16, BrokenInputBecomesReplacementCharacters) {
  const std::wstring fffd(1, wchar_t(0xFFFD));
  EXPECT_EQ(widen("a\xFF" "b"), L"a" + fffd + L"b");
  // Cut short in the middle of a character: the start is kept, the rest is replaced.
  const std::wstring cut = widen("a\xE7\x94");
  ASSERT_GE(cut.size(), 2u);
  EXPECT_EQ(cut.substr(0, 1), L"a");
  EXPECT_EQ(cut.find_first_not_of(fffd, 1), std::wstring::npos);
  const std::string ufffd = "\xEF\xBF\xBD";
  EXPECT_EQ(narrow(std::wstring{L'a', wchar_t(0xD83D), L'b'}), "a" + ufffd + "b");  // lone high surrogate
  EXPECT_EQ(narrow(std::wstring{wchar_t(0xDE00)}), ufffd);                           // lone low surrogate
}

}  // namespace
}  // namespace corvane::platform::win
