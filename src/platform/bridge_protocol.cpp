#include "platform/bridge_protocol.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_depth.h"

namespace corvane::platform {
using nlohmann::json;

namespace {

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The id's JSON text, for a string of bounded length or an integer JavaScript holds exactly.
std::optional<std::string> call_id(const json& message) {
  if (!message.is_object()) return std::nullopt;
  auto it = message.find("id");
  if (it == message.end()) return std::nullopt;
  constexpr double kSafe = 9007199254740991.0;  // Number.MAX_SAFE_INTEGER
  if (it->is_number_integer() || it->is_number_unsigned()) {
    const double v = it->get<double>();
    if (std::fabs(v) > kSafe) return std::nullopt;
    return dump(*it);
  }
  if (it->is_number_float()) {
    const double v = it->get<double>();
    if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) > kSafe) return std::nullopt;
    return dump(json(static_cast<std::int64_t>(v)));
  }
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    if (s.empty() || s.size() > kCallIdLimit) return std::nullopt;
    return js_string_literal(s);
  }
  return std::nullopt;
}

// The length of the well-formed UTF-8 sequence at `p` (0 when it is not one) and its code point.
std::size_t utf8_sequence(const unsigned char* p, std::size_t left, char32_t& code) {
  const unsigned char b = p[0];
  std::size_t n = 0;
  char32_t min = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, code = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, code = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, code = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

std::string call_script(std::string_view id_json, bool ok, std::string_view text) {
  std::string script;
  script.reserve(text.size() + text.size() / 8 + id_json.size() + 64);
  script += "window.";
  script += kAnswerFunction;
  script += "&&window.";
  script += kAnswerFunction;
  script += '(';
  script += id_json;
  script += ok ? ",true," : ",false,";
  script += js_string_literal(text);
  script += ");";
  return script;
}

constexpr std::string_view kDragStages[] = {"enter", "over", "drop", "leave"};

std::string_view stage_name(DragStage stage) { return kDragStages[static_cast<int>(stage)]; }

std::optional<double> finite_number(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

Result<PageCall> decode_page_call(std::string_view text) {
  json message = parse_json_guarded(text);
  if (message.is_discarded() || !message.is_object()) return fail("invalid message: expected {id, cmd, args}");
  auto id = call_id(message);
  if (!id) return fail("invalid message: `id` must be an integer or a short string");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return fail("invalid message: `cmd` must be a string");
  PageCall out{*id, cmd->get<std::string>(), "{}"};
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail("invalid message: `args` must be an object");
    out.args_json = dump(*args);
  }
  return out;
}

std::optional<std::string> readable_call_id(std::string_view text) {
  return call_id(parse_json_guarded(text));
}

std::string js_string_literal(std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  auto escape = [&out](unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
  };
  for (std::size_t i = 0; i < size;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': escape(c); break;
        default:
          if (c < 0x20 || c == 0x7F) escape(c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    char32_t code = 0;
    const std::size_t n = utf8_sequence(p + i, size - i, code);
    if (n == 0) {
      escape(0xFFFD);
      ++i;
    } else if (code == 0x2028 || code == 0x2029) {
      escape(static_cast<unsigned>(code));
      i += n;
    } else {
      out.append(reinterpret_cast<const char*>(p + i), n);
      i += n;
    }
  }
  out += '"';
  return out;
}

std::string answer_value_script(std::string_view id_json, std::string_view value_json) {
  return call_script(id_json, true, value_json.empty() ? std::string_view("null") : value_json);
}

std::string answer_error_script(std::string_view id_json, std::string_view message) {
  return call_script(id_json, false, message);
}

std::string event_script(std::string_view name, std::string_view payload_json) {
  std::string script = "window.";
  script += kEventFunction;
  script += "&&window.";
  script += kEventFunction;
  script += '(';
  script += js_string_literal(name);
  script += ",JSON.parse(";
  script += js_string_literal(payload_json.empty() ? std::string_view("null") : payload_json);
  script += "));";
  return script;
}

std::string drag_event_payload(DragStage stage, const std::vector<std::string>& paths, DragPoint position) {
  json payload = {{"type", std::string(stage_name(stage))}, {"paths", paths}};
  if (stage != DragStage::Leave) payload["position"] = {{"x", position.x}, {"y", position.y}};
  return dump(payload);
}

std::optional<DragReport> decode_drag_report(std::string_view text) {
  const json message = parse_json_guarded(text);
  if (!message.is_object()) return std::nullopt;
  auto drag = message.find("drag");
  if (drag == message.end() || !drag->is_string()) return std::nullopt;
  const auto& name = drag->get_ref<const std::string&>();
  DragReport report;
  bool known = false;
  for (std::size_t i = 0; i < std::size(kDragStages) && !known; ++i) {
    if (name == kDragStages[i]) {
      report.stage = static_cast<DragStage>(i);
      known = true;
    }
  }
  if (!known) return std::nullopt;
  if (report.stage == DragStage::Leave) return report;
  auto position = message.find("position");
  if (position == message.end() || !position->is_object()) return std::nullopt;
  const auto x = finite_number(*position, "x");
  const auto y = finite_number(*position, "y");
  if (!x || !y) return std::nullopt;
  report.position = {*x, *y};
  return report;
}

}  // namespace corvane::platform
