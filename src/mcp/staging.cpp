#include "mcp/staging.h"

#include <cstdio>
#include <system_error>

#include "mcp/claude_json.h"
#include "mcp/path_text.h"
#include "platform/files.h"

namespace corvane::mcp {
namespace fs = std::filesystem;

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  platform::entry_info(path, ec);
  return !ec;
}

void remove_staging_folder(const fs::path& component, const fs::path& staging) {
  if (!exists_no_follow(staging)) return;
  std::error_code ec;
  const fs::path real_component = platform::real_path(component, ec);
  if (ec) return;
  const fs::path real_staging = platform::real_path(staging, ec);
  if (ec) return;
  if (real_staging.parent_path() != real_component) return;
  // Not a link to elsewhere: the path itself must be the folder.
  if (platform::entry_kind(staging) != platform::EntryKind::folder) return;
  (void)platform::remove_tree(staging);
}

bool rename_no_replace(const fs::path& from, const fs::path& to) {
  return !platform::rename_no_replace(from, to);
}

bool move_damaged_aside(const fs::path& component, const fs::path& version_folder) {
  const fs::path aside = join_path(component, ".damaged-" + unique_suffix());
  return rename_no_replace(version_folder, aside);
}

}  // namespace corvane::mcp
