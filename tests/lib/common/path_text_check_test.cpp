#include "lib/common/path_text_check.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

TEST(PathTextCheck, ControlCharactersAreRefused) {
  const std::pair<std::string, bool> cases[] = {
      {"/opt/tools", true},
      {"C:\\Users\\me\\工具 目录", true},
      {"", true},
      {"/opt/\x80\x9f", true},  // bytes of UTF-8 sequences are no control characters
      {std::string("/opt/x\0y", 8), false},
      {std::string("\0", 1), false},
      {"/opt/a\tb", false},
      {"/opt/a\nb", false},
      {"/opt/a\x1f", false},
      {"\x01/opt", false},
      {"/opt/a\x7f", false},
  };
  for (const auto& [text, clean] : cases) EXPECT_EQ(is_clean_path_text(text), clean) << ::testing::PrintToString(text);
}

TEST(PathTextCheck, FolderTextsRefuseC1ControlCharactersToo) {
  const std::pair<std::string, bool> cases[] = {
      {"/opt/tools", true},
      {"D:\\工具\\cvn", true},
      {"/opt/\xC2\xA0nbsp", true},   // U+00A0 is no control character
      {"/opt/\xC3\x80", true},       // U+00C0: a continuation byte 80 after another lead
      {"/opt/\xC2\x80", false},      // U+0080
      {"/opt/a\xC2\x85" "b", false}, // U+0085 NEL
      {"\xC2\x9F", false},           // U+009F
      {std::string("/opt/x\0y", 8), false},
      {"/opt/a\x7f", false},
  };
  for (const auto& [text, clean] : cases) EXPECT_EQ(is_clean_folder_text(text), clean) << ::testing::PrintToString(text);
}

}  // namespace
}  // namespace corvane
