#include "lib/common/json_depth.h"

namespace corvane {

std::optional<std::size_t> first_bracket_deeper_than(std::string_view text, std::size_t limit) {
  JsonStringState strings;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (strings.inside(c)) continue;
    if (c == '{' || c == '[') {
      if (++depth > limit) return i;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace corvane
