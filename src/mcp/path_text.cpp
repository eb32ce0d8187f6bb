#include "mcp/path_text.h"

namespace corvane::mcp {

std::string join_path_text(std::string_view base, std::string_view part) {
  std::string out(base);
  if (!out.empty() && out.back() != kPathSeparator && out.back() != '\\') out += kPathSeparator;
  out += part;
  return out;
}

}  // namespace corvane::mcp
