#include "platform/windows_long_path.h"

#include <vector>

namespace corvane::platform {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The names after the root, from `i` on, with "." dropped and ".." taking back a name.
std::vector<std::wstring_view> names_from(std::wstring_view path, std::size_t i) {
  std::vector<std::wstring_view> names;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    std::size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::wstring_view name = path.substr(i, end - i);
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != L".") {
      names.push_back(name);
    }
    i = end;
  }
  return names;
}

}  // namespace

std::wstring extended_length_path(std::wstring_view path) {
  std::wstring root;  // the extended form's root, with its closing '\'
  std::size_t rest = 0;
  if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2])) {
    root = L"\\\\?\\" + std::wstring(path.substr(0, 2)) + L"\\";
    rest = 3;
  } else if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
    // \\?\… and \\.\… (also with '/') are already the system's own forms.
    if ((path[2] == L'?' || path[2] == L'.') && (path.size() == 3 || is_separator(path[3]))) return std::wstring(path);
    std::size_t end = 2;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::wstring_view server = path.substr(2, end - 2);
    while (end < path.size() && is_separator(path[end])) ++end;
    const std::size_t share_start = end;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::wstring_view share = path.substr(share_start, end - share_start);
    if (share.empty()) return std::wstring(path);  // \\server alone names no folder
    root = L"\\\\?\\UNC\\" + std::wstring(server) + L"\\" + std::wstring(share) + L"\\";
    rest = end;
  } else {
    return std::wstring(path);
  }
  std::vector<std::wstring_view> names = names_from(path, rest);
  const bool ends_in_separator = is_separator(path.back());
  std::wstring out = root;
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::wstring_view name = names[k];
    if (k + 1 == names.size() && !ends_in_separator) {
      while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
    } else if (name.size() >= 2 && name.back() == L'.' && name[name.size() - 2] != L'.') {
      name.remove_suffix(1);
    }
    if (name.empty()) continue;
    if (out.size() > root.size()) out += L'\\';
    out.append(name);
  }
  if (ends_in_separator && out.size() > root.size()) out += L'\\';
  // The ordinary form, as the system would normalise it, without the prefix.
  const std::size_t prefix = root.starts_with(L"\\\\?\\UNC\\") ? 6 : 4;  // \\?\UNC\x is \\x
  const std::size_t ordinary = out.size() - prefix;
  if (ordinary <= kShortPathLimit) return std::wstring(path);
  return out;
}

}  // namespace corvane::platform
