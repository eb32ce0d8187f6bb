#include "lib/args.h"

#include <stdexcept>

#include "mcp/image_mcp.h"
#include "mcp/video_mcp.h"

namespace corvane {
using nlohmann::json;

namespace {

std::string type_description(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& v, std::string_view expected) { return invalid_type_text(v, expected); }

// Whole numbers only: 30.0 is not an integer, -1 is not unsigned.
std::optional<std::uint64_t> as_unsigned(const json& v, std::uint64_t max) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n <= max) return n;
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

Result<Args::Value> decode_one(std::string_view command, const ArgSpec& decl, const json& object) {
  auto it = object.is_object() ? object.find(decl.key) : object.end();
  const bool present = object.is_object() && it != object.end();
  const std::string missing = "command " + std::string(command) + " missing required key " + std::string(decl.key);
  auto bad = [&](const std::string& msg) { return fail(invalid_argument_text(command, decl.key, msg)); };

  switch (decl.kind) {
    case ArgKind::Text:
      if (!present) return bad(missing);
      if (!it->is_string()) return bad(invalid_type(*it, "a string"));
      return Args::Value(it->get<std::string>());
    case ArgKind::OptionalText:
      if (!present || it->is_null()) return Args::Value(std::optional<std::string>());
      if (!it->is_string()) return bad(invalid_type(*it, "a string"));
      return Args::Value(std::optional<std::string>(it->get<std::string>()));
    case ArgKind::Value:
      if (!present) return bad(missing);
      return Args::Value(json(*it));
    case ArgKind::OptionalValue:
      if (!present || it->is_null()) return Args::Value(std::optional<json>());
      return Args::Value(std::optional<json>(*it));
    case ArgKind::TextList: {
      if (!present) return bad(missing);
      if (!it->is_array()) return bad(invalid_type(*it, "a sequence"));
      std::vector<std::string> out;
      for (const auto& e : *it) {
        if (!e.is_string()) return bad(invalid_type(e, "a string"));
        out.push_back(e.get<std::string>());
      }
      return Args::Value(std::move(out));
    }
    case ArgKind::Boolean:
      if (!present) return bad(missing);
      if (!it->is_boolean()) return bad(invalid_type(*it, "a boolean"));
      return Args::Value(it->get<bool>());
    case ArgKind::OptionalU64: {
      if (!present || it->is_null()) return Args::Value(std::optional<std::uint64_t>());
      auto n = as_unsigned(*it, UINT64_MAX);
      if (!n) return bad(invalid_type(*it, "u64"));
      return Args::Value(std::optional<std::uint64_t>(*n));
    }
    case ArgKind::OptionalU32: {
      if (!present || it->is_null()) return Args::Value(std::optional<std::uint32_t>());
      auto n = as_unsigned(*it, UINT32_MAX);
      if (!n) return bad(invalid_type(*it, "u32"));
      return Args::Value(std::optional<std::uint32_t>(static_cast<std::uint32_t>(*n)));
    }
    case ArgKind::VideoSettings: {
      if (!present) return bad(missing);
      auto settings = mcp::decode_video_settings(*it);
      if (!settings) return bad(settings.error());
      return Args::Value(json(*it));
    }
    case ArgKind::ImageSettings: {
      if (!present) return bad(missing);
      if (!it->is_object() && !it->is_array()) return bad(invalid_type(*it, "struct ImageSettings"));
      auto settings = mcp::decode_image_settings(*it);
      if (!settings) return bad(settings.error());
      return Args::Value(json(*it));
    }
  }
  return bad("unknown argument kind");
}

}  // namespace

std::string invalid_type_text(const json& value, std::string_view expected) {
  return "invalid type: " + type_description(value) + ", expected " + std::string(expected);
}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(message);
}

Result<Args> decode_args(std::string_view command, std::span<const ArgSpec> decls, const json& object) {
  Args args;
  for (const auto& decl : decls) {
    auto v = decode_one(command, decl, object);
    if (!v) return fail(v.error());
    args.set(decl.key, std::move(v.value()));
  }
  return args;
}

const Args::Value& Args::at(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) throw std::logic_error("argument not declared: " + std::string(key));
  return it->second;
}

const std::string& Args::text(std::string_view key) const { return std::get<std::string>(at(key)); }
const std::optional<std::string>& Args::optional_text(std::string_view key) const {
  return std::get<std::optional<std::string>>(at(key));
}
const json& Args::value(std::string_view key) const { return std::get<json>(at(key)); }
const std::optional<json>& Args::optional_value(std::string_view key) const {
  return std::get<std::optional<json>>(at(key));
}
const std::vector<std::string>& Args::texts(std::string_view key) const {
  return std::get<std::vector<std::string>>(at(key));
}
bool Args::boolean(std::string_view key) const { return std::get<bool>(at(key)); }
std::optional<std::uint64_t> Args::optional_u64(std::string_view key) const {
  return std::get<std::optional<std::uint64_t>>(at(key));
}
std::optional<std::uint32_t> Args::optional_u32(std::string_view key) const {
  return std::get<std::optional<std::uint32_t>>(at(key));
}

}  // namespace corvane
