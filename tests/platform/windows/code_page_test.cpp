// Console programs' output read in the console's code page, on fixed bytes (run as a Windows
// program: the tables are the system's).
#include "platform/windows/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::platform::win {
namespace {

struct Case {
  const char* name;
  std::string bytes;
  unsigned code_page;
  std::string utf8;
};

TEST(CodePage, ConsoleOutputBecomesUtf8) {
  const Case cases[] = {
      // where.exe on a Simplified Chinese system: C:\工具\演示\node.exe in GBK.
      {"gbk path", "C:\\\xB9\xA4\xBE\xDF\\\xD1\xDD\xCA\xBE\\node.exe\r\n", 936,
       "C:\\\xE5\xB7\xA5\xE5\x85\xB7\\\xE6\xBC\x94\xE7\xA4\xBA\\node.exe\r\n"},
      // reg.exe's value line with the same folder.
      {"gbk registry line", "    InstallPath    REG_SZ    D:\\\xD1\xDD\xCA\xBE\xBC\xBC\xC4\xDC", 936,
       "    InstallPath    REG_SZ    D:\\\xE6\xBC\x94\xE7\xA4\xBA\xE6\x8A\x80\xE8\x83\xBD"},
      {"oem 437", "C:\\caf\x82", 437, "C:\\caf\xC3\xA9"},
      {"utf-8 console", "C:\\\xE6\xBC\x94\xE7\xA4\xBA", 65001, "C:\\\xE6\xBC\x94\xE7\xA4\xBA"},
      {"ascii", "C:\\Program Files\\nodejs\\node.exe", 936, "C:\\Program Files\\nodejs\\node.exe"},
      {"empty", "", 936, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(code_page_to_utf8(c.bytes, c.code_page), c.utf8) << c.name;
}

// Bytes that are not UTF-8 in a UTF-8 console (or a code page the system lacks) become
// U+FFFD: the text stays valid UTF-8 and is never taken for a path.
TEST(CodePage, BadBytesBecomeReplacementCharacters) {
  EXPECT_EQ(code_page_to_utf8("a\xFF" "b", 65001), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(code_page_to_utf8("a\xFF" "b", 12345), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace corvane::platform::win
