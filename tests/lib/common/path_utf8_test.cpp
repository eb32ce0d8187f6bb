#include "lib/common/path_utf8.h"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/common/files.h"
#include "support/temp_env.h"

namespace corvane {
namespace {

// Names a user's folder really has: Chinese, an emoji outside the BMP, accents, spaces.
TEST(PathUtf8, NamesBeyondAsciiRoundTripAndReachTheFileSystem) {
  testing::TempEnv env;
  for (const std::string name : {"张三", "Zoë Ünal", "文件 (1).json", "\xF0\x9F\x98\x80 smile", "plain"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = env.root() / utf8_path(name);
    EXPECT_EQ(path_utf8(path.filename()), name);
    ASSERT_TRUE(replace_file(path, "x").ok());
    auto read = read_file(env.root() / utf8_path(name));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), std::optional<std::string>("x"));
    bool listed = false;
    for (const auto& entry : std::filesystem::directory_iterator(env.root())) {
      if (path_utf8(entry.path().filename()) == name) listed = true;
    }
    EXPECT_TRUE(listed);
  }
}

TEST(PathUtf8, BytesThatAreNotUtf8NeverThrow) {
  EXPECT_NO_THROW((void)utf8_path("bad\xFF\xFEname"));
  EXPECT_NO_THROW((void)path_utf8(utf8_path("half\xE5\xBC")));
}

}  // namespace
}  // namespace corvane
