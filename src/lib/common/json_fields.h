#pragma once
// Reading fields of loosely shaped JSON objects (values as the page or a file sent them).
// JSON values here are nlohmann::json (sorted keys).
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane {

// The field's value, or null when `object` is not an object or lacks the field.
const nlohmann::json& json_field(const nlohmann::json& object, std::string_view key);

// The field's text when it is a JSON string, else `fallback`.
std::string string_field(const nlohmann::json& object, std::string_view key, std::string_view fallback = {});

// Whether the field holds JSON true.
bool true_field(const nlohmann::json& object, std::string_view key);

// The first key (in the given order) whose value is a JSON string, even an empty one; ""
// when none is (or `value` is not an object). Keys of other types are skipped.
std::string first_string_field(const nlohmann::json& value, std::span<const std::string_view> keys);
std::string first_string_field(const nlohmann::json& value, std::initializer_list<std::string_view> keys);

// The number of the first key holding a JSON number, or a JSON string that reads in full as
// a floating-point number (optional sign, digits, fraction, exponent, or inf / infinity /
// nan in any case; no blanks); none otherwise. Usable as a bool ("has a numeric field").
std::optional<double> has_numeric_field(const nlohmann::json& value, std::span<const std::string_view> keys);
std::optional<double> has_numeric_field(const nlohmann::json& value, std::initializer_list<std::string_view> keys);

// Whether the whole text reads as a floating-point number by the rule above.
std::optional<double> parse_float_text(std::string_view text);

// The JSON value the text holds (white space around it allowed), or none.
std::optional<nlohmann::json> parse_json_string(std::string text);

}  // namespace corvane
