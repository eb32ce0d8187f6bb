#include "lib/common/tree_walk.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

void list_into(const fs::path& folder, std::vector<TreeEntry>& out, std::error_code& first) {
  std::error_code ec;
  std::vector<TreeEntry> entries = platform::list_folder(folder, ec);
  if (ec && !first) first = ec;
  for (TreeEntry& entry : entries) {
    out.push_back(entry);
    if (entry.kind == platform::EntryKind::folder) list_into(entry.path, out, first);
  }
}

}  // namespace

std::vector<TreeEntry> list_tree(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<TreeEntry> out;
  list_into(folder, out, ec);
  return out;
}

}  // namespace corvane
