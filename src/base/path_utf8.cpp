#include "base/path_utf8.h"

#include <algorithm>
#include <type_traits>

#include "base/text.h"

namespace corvane {

std::filesystem::path utf8_path(std::string_view utf8) {
  if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
    return std::filesystem::path(std::string(utf8));
  } else {
    const std::string text = valid_utf8(utf8) ? std::string(utf8) : utf8_lossy(utf8);
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  }
}

std::string path_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path join_utf8_path(const std::filesystem::path& base, std::string_view tail, PathJoin how) {
  std::filesystem::path joined = base;
  if (how == PathJoin::Preferred) joined.make_preferred();
  std::size_t start = 0;
  while (start <= tail.size()) {
    const std::size_t slash = std::min(tail.find('/', start), tail.size());
    if (slash > start) {
      joined /= utf8_path(tail.substr(start, slash - start));
    } else if (how == PathJoin::Preferred) {
      joined /= std::filesystem::path();  // a separator, unless one ends the path already
    }
    start = slash + 1;
  }
  return joined;
}

}  // namespace corvane
