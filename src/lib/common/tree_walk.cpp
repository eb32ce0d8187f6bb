#include "lib/common/tree_walk.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

void list_into(const fs::path& folder, std::vector<TreeEntry>& out, std::error_code& first) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind_error;
    const platform::EntryKind kind = platform::entry_kind(it->path(), kind_error);
    if (kind_error || kind == platform::EntryKind::missing) {
      if (kind_error && !first) first = kind_error;
      continue;
    }
    out.push_back({it->path(), kind});
    if (kind == platform::EntryKind::folder) list_into(it->path(), out, first);
  }
  if (ec && !first) first = ec;
}

}  // namespace

std::vector<TreeEntry> list_tree(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<TreeEntry> out;
  list_into(folder, out, ec);
  return out;
}

}  // namespace corvane
