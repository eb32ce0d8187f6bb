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

}  // namespace
}  // namespace corvane
