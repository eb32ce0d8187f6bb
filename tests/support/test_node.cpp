#include "support/test_node.h"

#include "build_paths.h"
#include "lib/common/path_utf8.h"
#include "platform/os.h"
#include "support/temp_env.h"

namespace corvane::testing {
namespace fs = std::filesystem;

std::optional<fs::path> test_node() {
  const std::string text = CORVANE_TEST_NODE;
  if (text.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path node = utf8_path(text);
  if (!fs::is_regular_file(node, ec)) return std::nullopt;
  return node;
}

std::string test_node_missing() {
  return "no Node.js 22 for this build (" CORVANE_TEST_NODE_PACKAGE " is not installed: run scripts/setup.sh)";
}

bool place_test_node(const fs::path& at) {
  const auto node = test_node();
  if (!node) return false;
  std::error_code ec;
  fs::create_directories(at.parent_path(), ec);
  if (!platform::is_windows()) {
    // A script, not a link: the program checks that node.exe is a regular file.
    write_file(at, "#!/bin/sh\nexec '" + path_utf8(*node) + "' \"$@\"\n");
    fs::permissions(at, fs::perms::owner_all, fs::perm_options::replace, ec);
    return !ec;
  }
  // A copy, never a hard link: a test that later writes at that path must not reach the original.
  return fs::copy_file(*node, at, fs::copy_options::overwrite_existing, ec) && !ec;
}

}  // namespace corvane::testing
