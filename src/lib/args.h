#pragma once
// Page arguments: each taken from the call's object by its key and decoded into its kind.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane {

enum class ArgKind {
  Text,
  OptionalText,
  Value,
  OptionalValue,
  TextList,
  Boolean,
  OptionalU64,
  OptionalU32,
  VideoSettings,
  ImageSettings,
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

// The decoded arguments of one call, by key. Accessors assume the key was declared
// with the matching kind (the catalogue guarantees it).
class Args {
 public:
  using Value = std::variant<std::monostate, std::string, std::optional<std::string>, nlohmann::json,
                             std::optional<nlohmann::json>, std::vector<std::string>, bool,
                             std::optional<std::uint64_t>, std::optional<std::uint32_t>>;

  const std::string& text(std::string_view key) const;
  const std::optional<std::string>& optional_text(std::string_view key) const;
  const nlohmann::json& value(std::string_view key) const;  // also the settings records
  const std::optional<nlohmann::json>& optional_value(std::string_view key) const;
  const std::vector<std::string>& texts(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<std::uint64_t> optional_u64(std::string_view key) const;
  std::optional<std::uint32_t> optional_u32(std::string_view key) const;

  void set(std::string_view key, Value v) { values_[std::string(key)] = std::move(v); }

 private:
  const Value& at(std::string_view key) const;
  std::map<std::string, Value, std::less<>> values_;
};

// Decodes in declaration order; the first invalid argument ends the call with the
// invalid-argument text naming the key and the command.
Result<Args> decode_args(std::string_view command, std::span<const ArgSpec> decls, const nlohmann::json& object);

// A decoder's reason for a value of the wrong type: "invalid type: integer `1`, expected a string".
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

// The invalid-argument text for `key` of `command` with the decoder's own message.
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view message);

}  // namespace corvane
