#include "desktop_code/asar_archive.h"

#include <gtest/gtest.h>

#include "support/asar_fixture.h"
#include "support/os_error_text.h"
#include "support/temp_env.h"

namespace corvane::desktop_code {
namespace {
using nlohmann::json;
using testing::AsarFixture;
using testing::TempEnv;
using testing::write_asar;

constexpr const char* kBadHeader = "Desktop ASAR 文件头无效，未预装组件。";

TEST(AsarHeader, PrefixChecks) {
  TempEnv env;
  const auto path = env.root() / "app.asar";
  struct Case {
    const char* what;
    AsarFixture fixture;
    std::uint64_t limit;
    const char* error;  // null: read
  } cases[] = {
      {"plain", {}, kAppAsarJsonLimit, nullptr},
      {"size field 5", {.size_field = 5}, kAppAsarJsonLimit, kBadHeader},
      {"JSON one byte past the limit", {.json_padding = 0x800000 - 12 + 1}, kAppAsarJsonLimit, kBadHeader},
      {"JSON exactly at the limit", {.json_padding = 0x800000 - 12}, kAppAsarJsonLimit, nullptr},
      {"a larger limit", {.json_padding = 0x800000 - 12 + 1}, 0x1000000, nullptr},
      {"block shorter than the JSON", {.header_block = 8}, kAppAsarJsonLimit, kBadHeader},
      {"block past the end of the file", {.header_block = 1000}, kAppAsarJsonLimit, kBadHeader},
  };
  for (const auto& c : cases) {
    write_asar(path, c.fixture);
    auto archive = read_asar_header(path, c.limit);
    if (c.error == nullptr) {
      ASSERT_TRUE(archive) << c.what << ": " << archive.error();
      EXPECT_EQ(archive->header, json({{"files", json::object()}})) << c.what;
    } else {
      ASSERT_FALSE(archive) << c.what;
      EXPECT_EQ(archive.error(), c.error) << c.what;
    }
  }
}

TEST(AsarHeader, ShortFileBadJsonAndMissingFile) {
  TempEnv env;
  const auto path = env.root() / "app.asar";
  testing::write_file(path, std::string(15, '\x04'));
  EXPECT_EQ(read_asar_header(path, kAppAsarJsonLimit).error(), "Desktop ASAR 文件不完整");

  // A damaged header: the reason in Chinese, the parser's words on standard error only.
  write_asar(path, {.header_text = std::string("{\"files\":")});
  ::testing::internal::CaptureStderr();
  auto bad = read_asar_header(path, kAppAsarJsonLimit);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Desktop ASAR 目录无效：目录不是有效的 JSON 文本");
  EXPECT_NE(said.find("[json.exception.parse_error"), std::string::npos) << said;
  write_asar(path, {.header_text = "{\"files\":" + std::string(600, '[') + std::string(600, ']') + "}"});
  ::testing::internal::CaptureStderr();
  auto deep = read_asar_header(path, kAppAsarJsonLimit);
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "Desktop ASAR 目录无效：JSON 嵌套层级超过 512（第 1 行，第 521 列）");

  auto missing = read_asar_header(env.root() / "none.asar", kAppAsarJsonLimit);
  ASSERT_FALSE(missing);
  // ENOENT here, ERROR_FILE_NOT_FOUND on Windows.
  EXPECT_EQ(missing.error().rfind("读取 Desktop 组件清单失败：" + testing::os_error_display(2, 2), 0), 0u) << missing.error();
}

TEST(AsarHeader, ReadsPackedBytesAndEntries) {
  TempEnv env;
  const auto path = env.root() / "app.asar";
  write_asar(path, {.files = {{.path = "a/one.txt", .content = "first"}, {.path = "a/two.txt", .content = "second"}},
                    .block_padding = 3});
  auto archive = read_asar_header(path, kAppAsarJsonLimit);
  ASSERT_TRUE(archive) << archive.error();
  const json& two = asar_member(archive->header, {"files", "a", "files", "two.txt"});
  ASSERT_TRUE(asar_entry_offset(two));
  auto bytes = read_asar_bytes(*archive, archive->data_start + *asar_entry_offset(two), *asar_entry_size(two));
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, "second");
  EXPECT_TRUE(asar_member(archive->header, {"files", "b", "files", "x"}).is_null());
  EXPECT_TRUE(asar_member(archive->header, {"files", "a", "files", "one.txt", "size", "deeper"}).is_null());
}

TEST(AsarHeader, EntryOffsetAndSizeRules) {
  struct Case {
    json value;
    std::optional<std::uint64_t> offset;
  } offsets[] = {
      {"12", 12},
      {"+7", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"1a", std::nullopt},
      {" 1", std::nullopt},
      {12, std::nullopt},
  };
  for (const auto& c : offsets) EXPECT_EQ(asar_entry_offset(json{{"offset", c.value}}), c.offset) << c.value;
  struct SizeCase {
    std::string text;
    std::optional<std::uint64_t> size;
  } sizes[] = {
      {"0", 0}, {"33554432", 33554432}, {"18446744073709551615", UINT64_MAX}, {"-1", std::nullopt},
      {"1.0", std::nullopt}, {"1e3", std::nullopt}, {"\"5\"", std::nullopt}, {"null", std::nullopt},
  };
  for (const auto& c : sizes) {
    EXPECT_EQ(asar_entry_size(json::parse("{\"size\":" + c.text + "}")), c.size) << c.text;
  }
  EXPECT_EQ(asar_entry_size(json::object()), std::nullopt);
}

}  // namespace
}  // namespace corvane::desktop_code
