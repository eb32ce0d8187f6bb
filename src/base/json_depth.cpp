#include "base/json_depth.h"

namespace corvane {

namespace {

template <class Json>
Json guarded(std::string_view text) {
  if (first_bracket_deeper_than(text, kJsonDepthLimit)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, false);
}

template <class Json>
Result<Json> checked(std::string_view text) {
  const auto deep = first_bracket_deeper_than(text, kJsonDepthLimit);
  const std::string_view parsed = deep ? text.substr(0, *deep) : text;
  try {
    auto value = Json::parse(parsed);
    if (!deep) return value;
  } catch (const nlohmann::json::parse_error& e) {
    // An error before the deep bracket comes first; running out of text at the cut is the
    // depth error's place.
    if (!deep || e.byte <= parsed.size()) return fail(e.what());
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return fail(json_too_deep_text(text, *deep));
}

}  // namespace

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

std::string json_too_deep_text(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return "JSON 嵌套层级超过 " + std::to_string(kJsonDepthLimit) + "（第 " + std::to_string(line) + " 行，第 " +
         std::to_string(offset - line_start + 1) + " 列）";
}

nlohmann::json parse_json_guarded(std::string_view text) { return guarded<nlohmann::json>(text); }

nlohmann::ordered_json parse_ordered_json_guarded(std::string_view text) {
  return guarded<nlohmann::ordered_json>(text);
}

Result<nlohmann::json> parse_json_checked(std::string_view text) { return checked<nlohmann::json>(text); }

Result<nlohmann::ordered_json> parse_ordered_json_checked(std::string_view text) {
  return checked<nlohmann::ordered_json>(text);
}

}  // namespace corvane
