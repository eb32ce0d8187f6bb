#include "mcp/path_text.h"

#include "lib/common/path_utf8.h"

namespace corvane::mcp {
namespace fs = std::filesystem;

fs::path join_path(const fs::path& base, std::string_view relative) {
  return join_utf8_path(base, relative, PathJoin::Preferred);
}

std::string path_text(const fs::path& path) {
  fs::path shown = path;
  return path_utf8(shown.make_preferred());
}

}  // namespace corvane::mcp
