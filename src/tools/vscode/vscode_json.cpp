#include "tools/vscode/vscode_json.h"

#include <vector>

#include "lib/common/json_depth.h"

namespace corvane::tools::vscode {
namespace {

// Length of the UTF-8 sequence starting with `lead` (1 for stray bytes).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// The code point at `i` (U+FFFD for anything malformed) and its length in bytes.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = sequence_length(lead);
  if (length == 1 || i + length > text.size()) {
    length = 1;
    return lead < 0x80 ? lead : 0xFFFD;
  }
  char32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Strict parse of comment-free text; `source` is the text positions are reported in for the
// depth error (the brackets of both texts correspond one to one).
Result<nlohmann::json> parse_limited(std::string_view text, std::string_view source,
                                     const std::vector<std::size_t>* source_brackets) {
  if (text.starts_with("\xEF\xBB\xBF"))
    return fail(
        "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
        "invalid literal; last read: '\xEF'");
  auto value = parse_json_checked(text);
  if (value || source_brackets == nullptr) return value;
  const auto deep = first_bracket_deeper_than(text, kMaxJsonDepth);
  if (!deep || value.error() != json_too_deep_text(text, *deep)) return value;
  // The deep bracket's ordinal among the brackets outside strings, which pass 1 counted the
  // same way in the source.
  std::size_t offset = *deep;
  std::size_t ordinal = 0;
  JsonStringState strings;
  for (std::size_t i = 0; i < *deep; ++i) {
    if (!strings.inside(text[i]) && is_json_bracket(text[i])) ++ordinal;
  }
  if (ordinal < source_brackets->size()) offset = (*source_brackets)[ordinal];
  return fail(json_too_deep_text(source, offset));
}

// Pass 1 with the source offsets of the brackets it keeps outside strings.
std::string strip_comments(std::string_view text, std::vector<std::size_t>* brackets) {
  std::string out;
  out.reserve(text.size());
  JsonStringState strings;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (strings.inside(c)) {
      out.push_back(c);
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const std::size_t end = text.find('\n', i + 2);
      out.push_back('\n');
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end + 2;
      for (std::size_t k = i + 2; k < stop; ++k)
        if (text[k] == '\n') out.push_back('\n');
      i = stop;
    } else {
      if (brackets != nullptr && is_json_bracket(c)) brackets->push_back(i);
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string strip_json_comments(std::string_view text) { return strip_comments(text, nullptr); }

std::string strip_trailing_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  JsonStringState strings;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (strings.inside(c)) {
      out.push_back(c);
      continue;
    }
    if (c == ',') {
      std::size_t k = i + 1;
      char32_t next = 0;
      bool found = false;
      while (k < text.size()) {
        std::size_t length = 1;
        const char32_t cp = code_point_at(text, k, length);
        if (!is_white_space(cp)) {
          next = cp;
          found = true;
          break;
        }
        k += length;
      }
      if (found && (next == '}' || next == ']')) continue;
    }
    out.push_back(c);
  }
  return out;
}

Result<nlohmann::json> parse_vscode_json(std::string_view text) {
  std::vector<std::size_t> brackets;
  const std::string plain = strip_trailing_commas(strip_comments(text, &brackets));
  return parse_limited(plain, text, &brackets);
}

Result<nlohmann::json> parse_strict_json(std::string_view text) { return parse_limited(text, text, nullptr); }

}  // namespace corvane::tools::vscode
