// The Windows command line and environment block rules (platform/process.h), pure text
// functions tested on both builds; the Windows build also checks them against real children.
#include <gtest/gtest.h>

#include "platform/process.h"

namespace corvane::platform {
namespace {

TEST(WindowsCommandLine, QuotesAwkwardArgumentsByTheRuntimeRules) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    // Asks for quotes around the characters special to cmd.exe as well; without it they stay bare.
    bool for_cmd;
    std::string want;
  };
  // Backslashes count only before a quote. The argument x, two backslashes, quote, y gives five
  // backslashes before the quote: two doubled to four, and one for the quote itself. A folder's
  // last backslash is doubled only when a closing quote follows it.
  const Case cases[] = {
      {"plain words stay bare", {"prog", "a", "b"}, false, "prog a b"},
      {"empty argument", {"prog", ""}, false, "prog \"\""},
      {"blank and tab", {"prog", "two words", "tab\there"}, false, "prog \"two words\" \"tab\there\""},
      {"inner quote", {"prog", "say \"hi\""}, false, "prog \"say \\\"hi\\\"\""},
      {"quote without blanks", {"prog", "a\"b"}, false, "prog a\\\"b"},
      {"backslashes before a quote are doubled", {"prog", "x\\\\\"y"}, false, "prog x\\\\\\\\\\\"y"},
      {"trailing backslash of a quoted folder", {"prog", "C:\\dir with space\\"}, false,
       "prog \"C:\\dir with space\\\\\""},
      {"trailing backslash without quoting stays single", {"prog", "C:\\dir\\"}, false, "prog C:\\dir\\"},
      {"inner backslashes untouched", {"prog", "C:\\a\\b c\\d"}, false, "prog \"C:\\a\\b c\\d\""},
      {"percent and caret are plain text here", {"prog", "100%", "a^b"}, false, "prog 100% a^b"},
      {"Chinese text", {"prog", "中文 路径", "配置"}, false, "prog \"中文 路径\" 配置"},
      {"cmd.exe road quotes its special characters", {"cmd.exe", "a&b", "(x)", "p|q", "<in>", "plain"}, true,
       "cmd.exe \"a&b\" \"(x)\" \"p|q\" \"<in>\" plain"},
      {"elsewhere they stay bare", {"prog", "a&b", "(x)"}, false, "prog a&b (x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_command_line(c.argv, c.for_cmd), c.want) << c.name;
}

TEST(WindowsEnvironment, ChangesByNameIgnoringCaseAndSorts) {
  struct Case {
    const char* name;
    std::vector<std::string> inherited;
    // Applied in order; nullopt removes the name. A list rather than a map, because one name may
    // come twice, in different letter cases.
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;
    std::vector<std::string> want;
  };
  // A replaced entry takes the spelling of the change: Path becomes PATH, and X then x leaves x=2.
  // In =C:=C:\work the name is =C:, so the first character cannot be the separator, while K=a=b
  // splits at its first equals sign.
  const Case cases[] = {
      {"kept and sorted ignoring case", {"b=2", "A=1", "c=3"}, {}, {"A=1", "b=2", "c=3"}},
      {"a change replaces the entry of any letter case", {"Path=C:\\old", "TEMP=C:\\t"}, {{"PATH", "C:\\new"}},
       {"PATH=C:\\new", "TEMP=C:\\t"}},
      {"removal", {"KEEP=1", "Drop=2"}, {{"DROP", std::nullopt}}, {"KEEP=1"}},
      {"the last change of a name wins", {}, {{"X", "1"}, {"x", "2"}}, {"x=2"}},
      {"set then removed is gone", {"X=0"}, {{"X", "1"}, {"X", std::nullopt}}, {}},
      {"per-drive folders kept first", {"=C:=C:\\work", "A=1"}, {{"B", "2"}}, {"=C:=C:\\work", "A=1", "B=2"}},
      {"a name given twice in the block keeps the first", {"A=1", "a=2"}, {}, {"A=1"}},
      {"values with '=' and Chinese", {"K=a=b"}, {{"名", "值"}}, {"K=a=b", "名=值"}},
  };
  // Compares whole lists, so the order of the entries is tested along with their contents.
  for (const Case& c : cases) EXPECT_EQ(windows_environment(c.inherited, c.changes), c.want) << c.name;
}

}  // namespace
}  // namespace corvane::platform
