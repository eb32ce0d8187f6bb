#include "lib/common/zip_names.h"

#include <array>
#include <vector>

#include "lib/common/text.h"

namespace corvane {

bool windows_keeps_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (equals_ci(base, device)) return false;
  }
  if (base.size() >= 4 && (equals_ci(base.substr(0, 3), "COM") || equals_ci(base.substr(0, 3), "LPT"))) {
    const std::string_view digit = base.substr(3);
    if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return false;
    if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return false;  // ¹ ² ³
  }
  return true;
}

bool NameCases::admit(const std::string& relative) {
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = relative.find('/', end + 1);
    const std::string prefix = relative.substr(0, end);
    const auto [at, fresh] = spelled_.emplace(ascii_lower(prefix), prefix);
    if (!fresh && at->second != prefix) return false;
  }
  return true;
}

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
    if (!windows_keeps_name(part)) return std::nullopt;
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
