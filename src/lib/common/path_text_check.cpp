#include "lib/common/path_text_check.h"

#include <algorithm>

namespace corvane {

bool is_clean_path_text(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

}  // namespace corvane
