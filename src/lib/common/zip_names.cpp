#include "lib/common/zip_names.h"

#include <vector>

namespace corvane {

std::optional<EntryPath> safe_entry_path(std::string_view stored, ParentSteps parents) {
  if (stored.empty() || stored.find('\0') != std::string_view::npos) return std::nullopt;
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (separator(stored.front())) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t end = start;
    while (end < stored.size() && !separator(stored[end])) ++end;
    std::string_view part = stored.substr(start, end - start);
    start = end + 1;
    if (part.find(':') != std::string_view::npos) return std::nullopt;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parents == ParentSteps::Refuse || parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  EntryPath out;
  out.folder = separator(stored.back());
  for (std::string_view p : parts) {
    if (!out.relative.empty()) out.relative += '/';
    out.relative += p;
  }
  return out;
}

std::optional<EntryPath> without_top_folder(const EntryPath& path) {
  std::size_t slash = path.relative.find('/');
  if (slash == std::string::npos) return std::nullopt;
  return EntryPath{path.relative.substr(slash + 1), path.folder};
}

}  // namespace corvane
