#include "lib/common/json_fields.h"

#include <locale.h>
#include <stdlib.h>

#include <limits>

#include "lib/common/json_depth.h"
#include "lib/common/text.h"

namespace corvane {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

const nlohmann::json& json_field(const nlohmann::json& object, std::string_view key) {
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

std::string string_field(const nlohmann::json& object, std::string_view key, std::string_view fallback) {
  const nlohmann::json& value = json_field(object, key);
  return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

bool true_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json& value = json_field(object, key);
  return value.is_boolean() && value.get<bool>();
}

std::string first_string_field(const nlohmann::json& value, std::span<const std::string_view> keys) {
  if (!value.is_object()) return "";
  for (const std::string_view key : keys) {
    const auto it = value.find(key);
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return "";
}

std::string first_string_field(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  return first_string_field(value, std::span<const std::string_view>(keys.begin(), keys.size()));
}

std::optional<double> parse_float_text(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ci(body, "inf") || equals_ci(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ci(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // digits [ . digits ] | . digits, then an optional exponent.
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  static locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(text);
  return ::strtod_l(copy.c_str(), nullptr, c_locale);
}

std::optional<double> has_numeric_field(const nlohmann::json& value, std::span<const std::string_view> keys) {
  if (!value.is_object()) return std::nullopt;
  for (const std::string_view key : keys) {
    const auto it = value.find(key);
    if (it == value.end()) continue;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
      if (auto number = parse_float_text(it->get_ref<const std::string&>())) return number;
    }
  }
  return std::nullopt;
}

std::optional<double> has_numeric_field(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  return has_numeric_field(value, std::span<const std::string_view>(keys.begin(), keys.size()));
}

std::optional<nlohmann::json> parse_json_string(std::string text) {
  nlohmann::json value = parse_json_guarded(text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace corvane
