// The one join of a '/'-separated tail onto a folder, as its two callers use it: the tool
// search's candidates (tools::join_candidate) and the MCP components' paths (mcp::join_path).
#include <gtest/gtest.h>

#include <string>

#include "lib/common/path_utf8.h"
#include "mcp/path_text.h"
#include "platform/os.h"
#include "support/temp_env.h"
#include "tools/tool_catalogue.h"

namespace corvane {
namespace {

TEST(PathJoin, EachCallerKeepsItsBaseAndItsEmptyNames) {
  testing::TempEnv env;
  const std::string s = platform::is_windows() ? "\\" : "/";
  // A base written with '/' (as a variable may hold it on Windows), and the same base in the
  // system's own separators.
  const std::string written = path_utf8(env.root()) + "/x";
  std::filesystem::path preferred_path = utf8_path(written);
  const std::string preferred = path_utf8(preferred_path.make_preferred());
  enum class Caller { Tools, Mcp };
  const struct {
    Caller caller;
    std::string base;
    std::string tail;
    std::string expected;
  } cases[] = {
      // The search keeps the base as written and drops empty names.
      {Caller::Tools, written, "a/b", written + s + "a" + s + "b"},
      {Caller::Tools, written + "/", "a", written + "/a"},
      {Caller::Tools, written, "a//b", written + s + "a" + s + "b"},
      {Caller::Tools, written, "a/", written + s + "a"},
      {Caller::Tools, written, "", written},
      {Caller::Tools, written, "/a", written + s + "a"},
      // The components' paths are all in the system's separators; an empty name leaves its
      // separator, a leading '/' never replaces the base.
      {Caller::Mcp, written, "a/b", preferred + s + "a" + s + "b"},
      {Caller::Mcp, written + "/", "a", preferred + s + "a"},
      {Caller::Mcp, written, "a//b", preferred + s + "a" + s + "b"},
      {Caller::Mcp, written, "a/", preferred + s + "a" + s},
      {Caller::Mcp, written, "", preferred + s},
      {Caller::Mcp, written, "/a", preferred + s + "a"},
      {Caller::Mcp, written, "张三/文件.json", preferred + s + "张三" + s + "文件.json"},
  };
  for (const auto& c : cases) {
    const std::string label = (c.caller == Caller::Tools ? "tools: " : "mcp: ") + c.base + " + " + c.tail;
    std::filesystem::path joined;
    if (c.caller == Caller::Tools) {
      const auto candidate = tools::join_candidate(c.base, c.tail);
      ASSERT_TRUE(candidate) << label;
      joined = *candidate;
    } else {
      joined = mcp::join_path(utf8_path(c.base), c.tail);
    }
    EXPECT_EQ(path_utf8(joined), c.expected) << label;
  }
}

}  // namespace
}  // namespace corvane
