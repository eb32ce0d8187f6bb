#include "lib/common/text.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/common/process_runner.h"

namespace corvane {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE4\xB8" "x", r + "x"},               // truncated 3-byte sequence: one replacement
      {"\xF0\x9F\x98", r},                      // truncated 4-byte sequence at the end
      {"\x80\x80", r + r},                      // lone continuation bytes: one each
      {"\xC0\xAF", r + r},                      // overlong lead: C0 is never valid
      {"\xED\xA0\x80", r + r + r},              // surrogate: ED A0 is not a valid prefix
      {"\xF4\x90\x80\x80", r + r + r + r},      // beyond U+10FFFF
      {"\xE0\x80\xAF", r + r + r},
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(OutputText, DecodesLossyAndTrimsUnicodeWhiteSpace) {
  ChildOutput out{0, "\xE3\x80\x80 \t v1.2 \xFF\r\n", "\n\xC2\xA0 err \xE2\x80\x83"};
  const OutputText text = output_text(out);
  EXPECT_EQ(text.out, "v1.2 \xEF\xBF\xBD");
  EXPECT_EQ(text.err, "err");
}

TEST(Base64, RoundTripsAndRejectsMalformed) {
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff", 2)}) {
    std::string back;
    ASSERT_TRUE(base64_decode(base64_encode(s), back));
    EXPECT_EQ(back, s);
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  std::string out;
  EXPECT_FALSE(base64_decode("Zm8", out));
  EXPECT_FALSE(base64_decode("Zm=8", out));
  EXPECT_FALSE(base64_decode("Z!8=", out));
}

TEST(GlobMatch, MatchesAsTheShellDoes) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main*", "main", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"*-alert", "balance-alert", true},
      {"*-alert", "balance-alerts", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*a/b*", "x/a/b/y", true},  // '*' crosses '/' as fnmatch without flags does
      {"?ain", "main", true},
      {"?ain", "ain", false},
      {"[mb]ain", "bain", true},
      {"[!mb]ain", "bain", false},
      {"[!mb]ain", "rain", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"[a-]", "-", true},
      {"[", "[", true},
      {"[ab", "[ab", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\?", "a?", true},
      {"\xe7\xaa\x97*", "\xe7\xaa\x97\xe5\x8f\xa3", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace corvane
