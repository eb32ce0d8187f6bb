#pragma once
// Nesting depth of JSON text, scanned ahead of a parser: cheaper than a parser's per-event
// callback, and a document nested too deep is refused before any of it is built.
#include <cstddef>
#include <optional>
#include <string_view>

namespace corvane {

// The offset of the first opening bracket, outside strings, that goes deeper than `limit`
// levels. Text that is not JSON may pass; the parser refuses it next.
std::optional<std::size_t> first_bracket_deeper_than(std::string_view text, std::size_t limit);

}  // namespace corvane
