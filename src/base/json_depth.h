#pragma once
// Scans of JSON text ahead of a parser: where string literals lie, and nesting depth, cheaper
// than a parser's per-event callback, so a document nested too deep is refused before any of
// it is built. Every parse of outside text (files, child output, remote bodies, requests, the
// page's arguments) goes through the guarded parsers below: a value nested deeper than
// kJsonDepthLimit levels is never built, so writing out or copying what was read (both
// recurse once per level) can never run out of stack.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace corvane {

// The deepest nesting the program reads from outside.
inline constexpr std::size_t kJsonDepthLimit = 512;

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

// "JSON 嵌套层级超过 512（第 L 行，第 C 列）" for the bracket at byte `offset` of `text`
// (line and column from 1, the column in bytes as the parser counts).
std::string json_too_deep_text(std::string_view text, std::size_t offset);

// The value of the text, or a discarded value when it is not JSON or nests deeper than
// kJsonDepthLimit levels (then nothing of it is parsed). Otherwise as nlohmann's parse.
nlohmann::json parse_json_guarded(std::string_view text);
nlohmann::ordered_json parse_ordered_json_guarded(std::string_view text);

// The value of the text, or the parser's error description (it names line and column), or
// json_too_deep_text at the first bracket past the limit, whichever comes first in the text.
Result<nlohmann::json> parse_json_checked(std::string_view text);
Result<nlohmann::ordered_json> parse_ordered_json_checked(std::string_view text);

}  // namespace corvane
