#include "lib/tool_root_contents.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/text.h"

namespace corvane {
namespace {

constexpr std::array<std::string_view, 7> kToolFolders = {"NodeJS", "Git",        "VSCode",     "Tools",
                                                           "npm-global", "CC Switch", "Clash Verge"};
constexpr std::array<std::string_view, 2> kSiblingInfixes = {".installing-", ".previous-"};
constexpr std::array<std::string_view, 2> kExplorerFiles = {"desktop.ini", "Thumbs.db"};

bool is_ours(std::string_view name) {
  for (const std::string_view folder : kToolFolders) {
    if (equals_ci(name, folder)) return true;
    for (const std::string_view infix : kSiblingInfixes) {
      // <folder><infix> and at least one character after it.
      if (name.size() > folder.size() + infix.size() && starts_with_ci(name, folder) &&
          starts_with_ci(name.substr(folder.size()), infix)) {
        return true;
      }
    }
  }
  for (const std::string_view file : kExplorerFiles) {
    if (equals_ci(name, file)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> stranger_in_tool_root(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!is_ours(name)) return name;
  }
  return std::nullopt;
}

}  // namespace corvane
