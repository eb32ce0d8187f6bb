#pragma once
// Reading a provider record's fields as the page sent them.
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::models {

// The field's value, or null when the record is not an object or lacks the field.
inline const nlohmann::json& provider_field(const nlohmann::json& provider, std::string_view name) {
  static const nlohmann::json kNull;
  if (!provider.is_object()) return kNull;
  auto it = provider.find(name);
  return it == provider.end() ? kNull : *it;
}

}  // namespace corvane::models
