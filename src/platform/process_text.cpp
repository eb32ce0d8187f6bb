// The Windows command line and environment block rules, as plain text functions: the Windows
// form of the process seam builds its children from them, and both builds test them.
#include <algorithm>
#include <cctype>

#include "platform/process.h"

namespace corvane::platform {
namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The variable name of a "NAME=value" entry; an entry starting with '=' keeps the '=' in its name.
std::string_view name_of(std::string_view entry) {
  const auto eq = entry.find('=', entry.empty() ? 0 : 1);
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_upper(x) == ascii_upper(y);
         });
}

bool name_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(ascii_upper(x)) < static_cast<unsigned char>(ascii_upper(y));
  });
}

}  // namespace

std::string windows_command_line(const std::vector<std::string>& argv, bool for_cmd) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (i > 0) line.push_back(' ');
    bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    if (for_cmd && arg.find_first_of("&|<>()") != std::string::npos) quote = true;
    if (quote) line.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : arg) {
      if (c == '\\') {
        ++backslashes;
      } else {
        if (c == '"') line.append(backslashes + 1, '\\');
        backslashes = 0;
      }
      line.push_back(c);
    }
    if (quote) {
      line.append(backslashes, '\\');
      line.push_back('"');
    }
  }
  return line;
}

std::vector<std::string> windows_environment(
    const std::vector<std::string>& inherited,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> out;
  for (const std::string& entry : inherited) {
    const std::string_view name = name_of(entry);
    const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return same_name(c.first, name); });
    const bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& e) { return same_name(name_of(e), name); });
    if (!changed && !seen) out.push_back(entry);
  }
  // The last change of a name wins.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const auto& [name, value] = changes[i];
    const bool later = std::any_of(changes.begin() + static_cast<std::ptrdiff_t>(i) + 1, changes.end(),
                                   [&](const auto& c) { return same_name(c.first, name); });
    if (!later && value) out.push_back(name + "=" + *value);
  }
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return name_less(name_of(a), name_of(b));
  });
  return out;
}

}  // namespace corvane::platform
