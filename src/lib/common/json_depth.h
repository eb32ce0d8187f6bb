#pragma once
// Scans of JSON text ahead of a parser: where string literals lie, and nesting depth, cheaper
// than a parser's per-event callback, so a document nested too deep is refused before any of it is built.
#include <cstddef>
#include <optional>
#include <string_view>

namespace corvane {

// Where a scan of JSON text stands with respect to string literals, fed one byte at a time.
struct JsonStringState {
  bool in_string = false;
  bool escape = false;

  // Feeds `c`; true when it belongs to a string literal, its quotes included.
  bool inside(char c) {
    if (in_string) {
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') in_string = false;
      return true;
    }
    if (c == '"') in_string = true;
    return in_string;
  }
};

inline bool is_json_bracket(char c) { return c == '{' || c == '[' || c == '}' || c == ']'; }

// The offset of the first opening bracket, outside strings, that goes deeper than `limit`
// levels. Text that is not JSON may pass; the parser refuses it next.
std::optional<std::size_t> first_bracket_deeper_than(std::string_view text, std::size_t limit);

}  // namespace corvane
