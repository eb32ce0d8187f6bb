#include "base/path_utf8.h"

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

}  // namespace corvane
