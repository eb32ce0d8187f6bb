// The reader of VS Code's commented JSON: comments and trailing commas removed with every line
// feed kept, strict parsing of the rest, the refused byte-order mark and the depth limit.
#include "tools/vscode/vscode_json.h"

#include <random>

#include <gtest/gtest.h>

#include "tools/vscode/vscode_json_edits.h"

namespace corvane::tools::vscode {
namespace {
using nlohmann::json;

// Runs hand-written tables and seeded random edits through parse_vscode_json, then checks either
// the value or the place named in the error. Line feeds inside removed comments survive, so the
// line in an error is the line of the input. The depth limit is checked on the commented reader,
// the strict reader and the rewrites of settings, argv and obsolete texts. This helper opens level
// N at column N, and the expected columns in the depth tests are counted from that.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(VscodeJson, CommentsAndTrailingCommas) {
  struct Case {
    const char* name;
    std::string text;
    json value;
  };
  // nlohmann::json takes a braced list of pairs that start with a string as an object and other
  // lists as an array, so {{"a", 1}} means {"a": 1} and {1} means [1].
  const std::vector<Case> cases = {
      {"comment marks inside a string, comma and line comment before the brace",
       "{\"a\": \"x//y/*z*/\", // note\n}", {{"a", "x//y/*z*/"}}},
      {"escaped quote keeps the string open", R"({"a": "b\"//c"})", {{"a", "b\"//c"}}},
      {"block comment over three lines", "{/* one\ntwo\nthree */\"a\": 1}", {{"a", 1}}},
      {"line comment on the last line without a line feed", "{\"a\": 1} // end", {{"a", 1}}},
      {"comma, line comment, closing brace", "{\"a\": [1, 2,\n// c\n],\n}", {{"a", {1, 2}}}},
      {"comma, white space, closing bracket", "[1, \t\n ]", {1}},
      {"a comma before another value stays", "[1, 2]", {1, 2}},
      {"slash star slash opens a comment", "{/*/ \"hidden\": 1 */ \"a\": 2}", {{"a", 2}}},
      {"an escaped backslash ends before the quote", R"({"a": "c:\\", "b": 1 /* x */})", {{"a", "c:\\"}, {"b", 1}}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_vscode_json(c.text);
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), c.value) << c.name;
  }
  // Unicode white space counts when looking past a comma (the strict reader refuses it later).
  EXPECT_EQ(strip_trailing_commas("[1,\xC2\xA0\xE2\x80\xA8]"), "[1\xC2\xA0\xE2\x80\xA8]");
  // All three commas stay: the first is inside a string although a bracket follows it, the second
  // stands before a value, and behind the last one U+3000 leads to x, not to a closing bracket.
  EXPECT_EQ(strip_trailing_commas("[\",]\", 1,\xE3\x80\x80x]"), "[\",]\", 1,\xE3\x80\x80x]");
}

TEST(VscodeJson, ErrorsNameTheLineOfTheInput) {
  struct Case {
    const char* name;
    std::string text;
    const char* where;
  };
  const std::vector<Case> cases = {
      {"error after a three-line block comment", "{/* a\nb\nc */\n\"a\": x}", "line 4"},
      {"a stray slash stays in the text", "{\"a\": 1 / 2}", "line 1"},
      {"a comma followed only by white space up to the end", "[1,  \n", "line 2"},
      {"a block comment without its end runs to the end", "[1 /* open\n]", "line 2"},
      {"empty text", "", "line 1, column 1"},
      {"white space only", "  \n ", "line 2"},
      {"a byte-order mark is refused", "\xEF\xBB\xBF{}", "line 1, column 1"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_vscode_json(c.text);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_NE(parsed.error().find(c.where), std::string::npos) << c.name << ": " << parsed.error();
    // The depth refusal is worded differently, so this also shows that the failure came from the
    // parse itself.
    EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << c.name;
  }
}

TEST(VscodeJson, StrictJsonReadsAsTheStrictReaderReadsIt) {
  for (const std::string text : {R"({"b": [1, 2.5, -3e2, true, null], "a": {"x": "\u00e9\ud83d\ude00"}})",
                                 R"("just a string")", "  42  ", R"([{"k": "/* not a comment */"}])"}) {
    auto parsed = parse_vscode_json(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), json::parse(text)) << text;
    EXPECT_EQ(parse_strict_json(text).value(), json::parse(text));
  }
}

TEST(VscodeJson, NestingBeyond512LevelsIsRefusedAtTheDeepBracket) {
  // 512 is the last accepted depth, for both readers; one more level is refused below.
  EXPECT_TRUE(parse_vscode_json(nested(512)).ok());
  EXPECT_TRUE(parse_strict_json(nested(512)).ok());

  auto deep = parse_vscode_json(nested(513));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "JSON 嵌套层级超过 512（第 1 行，第 513 列）");

  // The position is the input's: a comment before the brackets does not move it.
  auto commented = parse_vscode_json("// lead\n/* x */ {\"a\":" + nested(600) + "}");
  ASSERT_FALSE(commented.ok());
  EXPECT_EQ(commented.error(), "JSON 嵌套层级超过 512（第 2 行，第 525 列）");

  // Brackets inside strings do not count; an error before the deep bracket comes first.
  EXPECT_TRUE(parse_vscode_json("[\"" + std::string(1000, '[') + "\"]").ok());
  // Level 513 would be reached at column 514, but the stray x at column 2 must be the error
  // reported.
  auto earlier = parse_vscode_json("[x" + nested(600) + "]");
  ASSERT_FALSE(earlier.ok());
  EXPECT_NE(earlier.error().find("parse error at line 1, column 2"), std::string::npos) << earlier.error();

  // 100,000 levels: refused at once, nothing is written back from such a file.
  auto huge = parse_strict_json(nested(100'000));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(), "JSON 嵌套层级超过 512（第 1 行，第 513 列）");
  EXPECT_FALSE(settings_with_vscode_keys("{\"a\":" + nested(100'000) + "}").ok());
  EXPECT_FALSE(argv_with_chinese_locale("{\"a\":" + nested(100'000) + "}").ok());
  // Unlike the two rewrites above, this one answers success with an empty optional for text it
  // can't read: there is nothing to write.
  EXPECT_FALSE(obsolete_without_key("{\"a\":" + nested(100'000) + "}", "a").value().has_value());
}

// Random edits of valid and commented texts: the reader and the rewrites answer a value or
// an error, and whatever they accept they write back as JSON that reads the same.
TEST(VscodeJson, SeededMutationsNeverBreakTheReaderOrTheRewrites) {
  const std::vector<std::string> seeds = {
      "{\"a\": \"x//y/*z*/\", // note\n}",
      "{/* one\ntwo */ \"locale\": \"en\", \"b\": [1, 2,],}",
      "{\"security.workspace.trust.enabled\": true, \"nested\": {\"k\": [{\"x\": null}]}}",
      "[1, 2, {\"a\": \"\\\"//\"}]",
      "{\"anthropic.claude-code-2.1.260\": true, \"other\": true}",
  };
  // The bytes of the byte-order mark and of U+00A0 are drawn one at a time, so edits can also
  // produce invalid UTF-8.
  const std::string alphabet = "{}[],:\"\\/*\n tfn0123456789.-eE\xEF\xBB\xBF\xC2\xA0";
  // A fixed seed gives the same sequence of numbers on every run, so a failing round can be
  // repeated.
  std::mt19937 random(20261216);
  for (int round = 0; round < 4000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size, so an insertion can also append; the erase branch checks
      // for that end position itself.
      const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
      switch (random() % 3) {
        case 0:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1 + random() % 3);
          break;
        default:
          // Up to 699 brackets at once, enough for a single edit to pass the 512 levels.
          text.insert(at, std::string(random() % 700, random() % 2 ? '[' : '{'));
      }
    }
    auto parsed = parse_vscode_json(text);
    if (parsed.ok()) {
      // With the default handler, dump throws on a string that is not valid UTF-8; replace writes
      // U+FFFD instead, and the comparison below would then show the difference.
      const std::string dumped = parsed->dump(-1, ' ', false, json::error_handler_t::replace);
      EXPECT_EQ(json::parse(dumped), parsed.value());
    }
    if (auto settings = settings_with_vscode_keys(text); settings.ok()) EXPECT_TRUE(json::parse(*settings).is_object());
    // Two checks are needed: ok() rules out an error, and the optional inside may still be empty
    // when there is nothing to write.
    if (auto argv = argv_with_chinese_locale(text); argv.ok() && argv.value())
      EXPECT_EQ(json::parse(*argv.value())["locale"], "zh-cn");
    if (auto obsolete = obsolete_without_key(text, "other"); obsolete.ok() && obsolete.value())
      EXPECT_FALSE(json::parse(*obsolete.value()).contains("other"));
  }
}

}  // namespace
}  // namespace corvane::tools::vscode
