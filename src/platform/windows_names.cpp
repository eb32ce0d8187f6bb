#include "platform/windows_names.h"

#include <array>
#include <vector>

#include "base/text.h"

namespace corvane::platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The names of a path with where each starts; a drive ("C:") is no name.
struct Name {
  std::size_t start;
  std::size_t size;
};

std::vector<Name> names_of(std::string_view path) {
  std::vector<Name> names;
  std::size_t i = 0;
  if (path.size() >= 2 && path[1] == ':') i = 2;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    std::size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > i) names.push_back({i, end - i});
    i = end;
  }
  return names;
}

bool is_device(std::string_view name) {
  // The part before the first dot, without its trailing blanks.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const auto device : kPlain) {
    if (equals_ci(name, device)) return true;
  }
  if (name.size() == 4 && name[3] >= '1' && name[3] <= '9') {
    const std::string_view stem = name.substr(0, 3);
    return equals_ci(stem, "COM") || equals_ci(stem, "LPT");
  }
  return false;
}

}  // namespace

std::optional<std::string> windows_reserved_name(std::string_view path) {
  for (const Name& n : names_of(path)) {
    const std::string_view name = path.substr(n.start, n.size);
    if (name != "." && name != ".." && is_device(name)) return std::string(name);
  }
  return std::nullopt;
}

std::string windows_trimmed_path(std::string_view path) {
  const std::vector<Name> names = names_of(path);
  const bool ends_in_separator = !path.empty() && is_separator(path.back());
  std::string out;
  std::size_t copied = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::string_view name = path.substr(names[k].start, names[k].size);
    if (name == "." || name == "..") continue;
    const bool last = k + 1 == names.size() && !ends_in_separator;
    if (last) {
      while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    } else if (name.size() >= 2 && name.back() == '.' && name[name.size() - 2] != '.') {
      name.remove_suffix(1);
    }
    out.append(path.substr(copied, names[k].start - copied));
    out.append(name);
    copied = names[k].start + names[k].size;
  }
  out.append(path.substr(copied));
  return out;
}

}  // namespace corvane::platform
