#include "lib/common/json_fields.h"

#include <algorithm>
#include <charconv>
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

namespace {

// Whether a decimal number too large or too small for a double is too large: its exponent
// (written, plus the digits before the point) is positive.
bool exponent_is_positive(std::string_view body) {
  long exponent = 0;
  const std::size_t e = body.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view digits = body.substr(e + 1);
    const bool minus = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    for (char c : digits) exponent = std::min<long>(exponent * 10 + (c - '0'), 100000);
    if (minus) exponent = -exponent;
  }
  const std::string_view mantissa = body.substr(0, e);
  const std::size_t first = mantissa.find_first_not_of("0.");
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  if (first == std::string_view::npos) return false;
  return exponent + static_cast<long>(point) - static_cast<long>(first) > 0;
}

}  // namespace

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
  // from_chars reads the C locale's form whatever the process locale, and takes no '+'.
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error == std::errc::result_out_of_range) {
    // As strtod: an overflow is infinity, an underflow zero (with the sign either way).
    const bool overflow = exponent_is_positive(body);
    value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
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
