// The version rule, from the data file the page's tests read too.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools/versions.h"
#include "build_paths.h"

namespace corvane::tools {
namespace {
using nlohmann::json;

// Checks version parsing and ordering, partly against cases in a JSON file read from the source
// tree at run time. load_cases supplies the file and encode turns a comparison result into the
// form the file uses, so the two can be compared directly. A missing or malformed file makes the
// parse throw, which fails the test.
json load_cases() {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/data/versions.json");
  return json::parse(in);
}

// Less becomes -1, Greater 1 and equal 0; versions that cannot be ordered become null.
json encode(std::optional<Order> o) {
  if (!o) return nullptr;
  return *o == Order::Less ? -1 : (*o == Order::Greater ? 1 : 0);
}

TEST(Versions, SharedCasesHoldOnTheBackEnd) {
  const json data = load_cases();
  ASSERT_TRUE(data.at("cases").is_array());
  // Keeps a nearly empty file from passing the loop below without testing much.
  ASSERT_GT(data.at("cases").size(), 10u);
  for (const auto& c : data.at("cases")) {
    const std::string a = c.at("a");
    const std::string b = c.at("b");
    // A case may carry its own answer for this side, which then wins over the common one.
    const json expected = c.contains("backend") ? c.at("backend") : c.at("expected");
    EXPECT_EQ(encode(compare_versions(a, b)), expected) << a << " vs " << b;
    // The rule is antisymmetric: swapping the sides flips the answer.
    const json flipped = expected.is_null() ? json(nullptr) : json(-expected.get<int>());
    EXPECT_EQ(encode(compare_versions(b, a)), flipped) << b << " vs " << a;
  }
}

TEST(Versions, UpdateModeIsShared) {
  const json data = load_cases();
  EXPECT_TRUE(data.at("updateMode").is_string());
  EXPECT_FALSE(data.at("updateMode").get<std::string>().empty());
}

TEST(Versions, ParseReadsCoreAndPrerelease) {
  struct Case {
    const char* text;
    std::vector<std::uint64_t> parts;
    // None means there was no hyphen part; "1.0.0-" has one that is empty, and the two must stay
    // distinct.
    std::optional<std::string> pre;
  };
  const Case cases[] = {
      {"git version 2.47.1.windows.2", {2, 47, 1, 2}, std::nullopt},
      {"v24.18.1", {24, 18, 1}, std::nullopt},
      {"1.2.3-beta.1+exp", {1, 2, 3}, std::string("beta.1")},
      {"1.0.0-", {1, 0, 0}, std::string("")},
      {"1.0.0-rc-1.x", {1, 0, 0}, std::string("rc-1.x")},
      {"007.1", {7, 1}, std::nullopt},
      {"2.1.3 (Claude Code)", {2, 1, 3}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto v = parse_version(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->parts, c.parts) << c.text;
    EXPECT_EQ(v->prerelease, c.pre) << c.text;
  }
  // One part is too few and five are too many; the long number is 2^64, one more than a part can
  // hold.
  for (const char* bad : {"10", "1.2.3.4.5", "1..2", "1.2a", "abc", "", "18446744073709551616.1", "1.-2", "1.+2"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST(Versions, LargePrereleaseIdentifierIsText) {
  // 2^64 does not fit: compared as text, so it ranks above any numeric identifier.
  EXPECT_EQ(compare_versions("1.0.0-18446744073709551616", "1.0.0-5"), Order::Greater);
  // 2^64 - 1 still fits, so this one is compared as a number with 5.
  EXPECT_EQ(compare_versions("1.0.0-18446744073709551615", "1.0.0-5"), Order::Greater);
  // Both sides are text here, and "1" sorts before "a".
  EXPECT_EQ(compare_versions("1.0.0-18446744073709551616", "1.0.0-a"), Order::Less);
}

}  // namespace
}  // namespace corvane::tools
