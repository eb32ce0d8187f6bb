#include "lib/common/path_text_check.h"

#include <algorithm>

namespace corvane {

bool is_clean_path_text(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

bool is_clean_folder_text(std::string_view text) {
  if (!is_clean_path_text(text)) return false;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) return false;
  }
  return true;
}

}  // namespace corvane
