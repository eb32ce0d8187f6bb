#include "lib/common/json_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "lib/common/path_utf8.h"
#include "support/file_mode.h"

namespace corvane::testing {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

TEST(FirstStringField, PrefersTheFirstStringKey) {
  struct Case {
    const char* name;
    json value;
    std::string want;
  };
  const Case cases[] = {
      {"an empty string wins because it is a string", {{"authToken", ""}, {"apiKey", "sk-1"}}, ""},
      {"a number is skipped", {{"authToken", 12}, {"apiKey", "sk-1"}}, "sk-1"},
      {"null and objects are skipped", {{"authToken", nullptr}, {"apiKey", {{"x", 1}}}}, ""},
      {"missing keys are skipped", {{"apiKey", " spaced "}}, " spaced "},
      {"not an object", json::array({"authToken"}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(first_string_field(c.value, {"authToken", "apiKey"}), c.want) << c.name;
}

TEST(HasNumericField, NumbersAndNumericStrings) {
  struct Case {
    json field;
    std::optional<double> want;
  };
  const Case cases[] = {
      {12.5, 12.5},          {7, 7.0},           {"12.5", 12.5},       {"12.50", 12.5},   {"1e3", 1000.0},
      {"-3", -3.0},          {"+4", 4.0},        {".5", 0.5},          {"5.", 5.0},       {"inf", INFINITY},
      {"-Infinity", -INFINITY}, {" 12", std::nullopt}, {"12 ", std::nullopt}, {"", std::nullopt}, {"1e", std::nullopt},
      {"0x10", std::nullopt}, {"1,5", std::nullopt}, {nullptr, std::nullopt}, {true, std::nullopt}, {"e5", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_numeric_field(json{{"balance", c.field}}, {"balance"}), c.want) << c.field.dump();
  }
  const auto nan = has_numeric_field(json{{"v", "NaN"}}, {"v"});
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
  // A key whose string does not read is passed over for the next one.
  EXPECT_EQ(has_numeric_field(json{{"a", "abc"}, {"b", "2"}}, {"a", "b"}), 2.0);
  EXPECT_FALSE(has_numeric_field(json::array({1}), {"a"}));
}

TEST(ParseJsonString, ValueOrNothing) {
  EXPECT_EQ(parse_json_string(" {\"a\":1} \n"), json({{"a", 1}}));
  EXPECT_EQ(parse_json_string("null"), json(nullptr));  // a JSON null is a value
  EXPECT_EQ(parse_json_string("{\"a\":"), std::nullopt);
  EXPECT_EQ(parse_json_string("1 2"), std::nullopt);
  EXPECT_EQ(parse_json_string(""), std::nullopt);
}

class JsonFileTest : public CommonTest {};

TEST_F(JsonFileTest, WritesSortedTwoSpaceTextWithoutFinalLineFeed) {
  const fs::path path = env_.root() / "a/b/config.json";
  ASSERT_TRUE(write_json_file(path, json{{"b", 1}, {"a", {{"d", true}, {"c", json::array({1, "x"})}}}}));
  EXPECT_EQ(read_file(path),
            "{\n  \"a\": {\n    \"c\": [\n      1,\n      \"x\"\n    ],\n    \"d\": true\n  },\n  \"b\": 1\n}");
}

TEST_F(JsonFileTest, PathRules) {
  EXPECT_EQ(write_json_file("", json::object()).error(), "配置目录无效");
  EXPECT_EQ(write_json_file("/", json::object()).error(), "配置目录无效");

  const fs::path cwd = env_.root() / "cwd";
  fs::create_directories(cwd);
  const fs::path old = fs::current_path();
  fs::current_path(cwd);
  const auto bare = write_json_file("bare.json", json{{"k", "v"}});
  fs::current_path(old);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(read_file(cwd / "bare.json"), "{\n  \"k\": \"v\"\n}");

  // A file where a folder is needed: the system's text.
  write_file(env_.root() / "blocker", "x");
  const auto blocked = write_json_file(env_.root() / "blocker/sub/c.json", json::object());
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos) << blocked.error();
}

TEST_F(JsonFileTest, ReplacesThroughASiblingKeepingPermissionBits) {
  const fs::path path = env_.root() / "cfg/claude_desktop_config.json";
  write_file(path, "{\"old\": true, \"padding\": \"" + std::string(4096, 'p') + "\"}");
  // A mode that is not the default of a new file, where the test can give one.
  const bool loose = opens_to_others();
  const unsigned kept = has_group_and_other_bits() ? 0640 : 0644;
  if (loose) set_mode(path, kept);
  ASSERT_TRUE(write_json_file(path, json{{"new", 1}}));
  EXPECT_EQ(read_file(path), "{\n  \"new\": 1\n}");
  if (loose) {
    EXPECT_EQ(mode_of(path), kept);
  }
  // No temporary sibling is left behind.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(path.parent_path())) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

TEST_F(JsonFileTest, WritingThroughASymlinkKeepsTheLink) {
  if (!makes_symbolic_links()) GTEST_SKIP() << kNoSymbolicLinks;
  const fs::path real = env_.root() / "real/config.json";
  write_file(real, "{}");
  const fs::path link = env_.root() / "link.json";
  fs::create_symlink(real, link);
  ASSERT_TRUE(write_json_file(link, json{{"x", 1}}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real), "{\n  \"x\": 1\n}");
}

TEST_F(JsonFileTest, HomeDirRules) {
  const std::string fail_text = "无法确定当前 Windows 用户目录（USERPROFILE）";
  env_.set("USERPROFILE", path_utf8(env_.home()));
  EXPECT_EQ(home_dir().value(), env_.home());

  env_.set("USERPROFILE", path_utf8(env_.root() / "nowhere"));
  EXPECT_EQ(home_dir().error(), fail_text);  // no fall-back to the known folder

  env_.set("USERPROFILE", "relative/home");
  fs::create_directories(env_.root() / "relative/home");
  EXPECT_EQ(home_dir().error(), fail_text);

  // Missing or empty: the known folder (the system's profile folder on Windows, HOME here).
  const auto known = platform::known_folder(platform::KnownFolder::Profile);
  ASSERT_TRUE(known);
  if (!platform::is_windows()) {
    EXPECT_EQ(*known, env_.home());
  }
  env_.set("USERPROFILE", "");
  EXPECT_EQ(home_dir().value(), *known);
  env_.set("USERPROFILE", std::nullopt);
  EXPECT_EQ(home_dir().value(), *known);
  if (platform::is_windows()) return;  // the known folder is the system's, not a variable's
  env_.set("HOME", path_utf8(env_.root() / "gone"));
  EXPECT_EQ(home_dir().error(), fail_text);
}

}  // namespace
}  // namespace corvane::testing
