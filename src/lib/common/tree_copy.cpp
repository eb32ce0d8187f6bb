#include "lib/common/tree_copy.h"

#include "lib/common/tree_walk.h"
#include "platform/files.h"

namespace corvane {
namespace fs = std::filesystem;

std::error_code copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const std::vector<TreeEntry> tree = list_tree(from, ec);
  if (ec) return ec;
  if (auto made = platform::make_directories(to)) return made;
  for (const auto& [path, kind] : tree) {
    const fs::path target = to / path.lexically_relative(from);
    if (kind == platform::EntryKind::folder) {
      if (auto made = platform::make_directories(target)) return made;
    } else if (kind == platform::EntryKind::file) {
      if (auto copied = platform::copy_file(path, target)) return copied;
    }
  }
  return {};
}

}  // namespace corvane
