#include "platform/bridge_protocol.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_depth.h"

namespace corvane::platform {
using nlohmann::json;

namespace {

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The id's JSON text, for a string of bounded length or an integer JavaScript holds exactly.
std::optional<std::string> id_text(const json& id) {
  constexpr double kSafe = 9007199254740991.0;  // Number.MAX_SAFE_INTEGER
  if (id.is_number_integer() || id.is_number_unsigned()) {
    const double v = id.get<double>();
    if (std::fabs(v) > kSafe) return std::nullopt;
    return dump(id);
  }
  if (id.is_number_float()) {
    const double v = id.get<double>();
    if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) > kSafe) return std::nullopt;
    return dump(json(static_cast<std::int64_t>(v)));
  }
  if (id.is_string()) {
    const auto& s = id.get_ref<const std::string&>();
    if (s.empty() || s.size() > kCallIdLimit) return std::nullopt;
    return js_string_literal(s);
  }
  return std::nullopt;
}

std::optional<std::string> call_id(const json& message) {
  if (!message.is_object()) return std::nullopt;
  auto it = message.find("id");
  if (it == message.end()) return std::nullopt;
  return id_text(*it);
}

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string literal opening at `from` (just past its closing quote), or npos.
std::size_t literal_end(std::string_view text, std::size_t from) {
  for (std::size_t k = from + 1; k < text.size(); ++k) {
    if (text[k] == '\\') ++k;
    else if (text[k] == '"') return k + 1;
  }
  return std::string_view::npos;
}

// The value of the top-level member "id", read on its own: the rest of the message may hold what
// the parser refuses (a lone surrogate escape, nesting past the limit), and the call is still
// answered. A scan for the member's place (strings skipped, brackets counted), then a parse of
// the key and of the value alone; none when the text is no object or names no id.
std::optional<json> scanned_id(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < n && json_space(text[i])) ++i;
  };
  skip_space();
  if (i >= n || text[i] != '{') return std::nullopt;
  ++i;
  std::size_t depth = 1;
  bool expect_key = true;
  while (i < n && depth > 0) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = literal_end(text, i);
      if (end == std::string_view::npos) return std::nullopt;
      if (depth != 1 || !expect_key) {
        i = end;
        continue;
      }
      const json key = json::parse(text.substr(i, end - i), nullptr, false);
      i = end;
      skip_space();
      if (i >= n || text[i] != ':') return std::nullopt;
      ++i;
      skip_space();
      expect_key = false;
      if (!key.is_string() || key.get_ref<const std::string&>() != "id") continue;
      std::size_t value_end = i;
      if (i < n && text[i] == '"') {
        value_end = literal_end(text, i);
        if (value_end == std::string_view::npos) return std::nullopt;
      } else {
        while (value_end < n && text[value_end] != ',' && text[value_end] != '}' && !json_space(text[value_end])) ++value_end;
      }
      json value = json::parse(text.substr(i, value_end - i), nullptr, false);
      if (value.is_discarded()) return std::nullopt;
      return value;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 1) {
      expect_key = true;
    }
    ++i;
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
  if (auto deep = first_bracket_deeper_than(text, kJsonDepthLimit)) return fail(kInvalidMessage + json_too_deep_text(text, *deep));
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) return fail(kInvalidMessage + std::string("不是可以读取的 JSON 文本"));
  if (!message.is_object()) return fail(kInvalidMessage + std::string("应为 {id, cmd, args}"));
  auto id = call_id(message);
  if (!id) return fail(kInvalidMessage + std::string("id 应为整数或不超过 128 字节的文本"));
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return fail(kInvalidMessage + std::string("cmd 应为文本"));
  PageCall out{*id, cmd->get<std::string>(), "{}"};
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail(kInvalidMessage + std::string("args 应为对象"));
    out.args_json = dump(*args);
  }
  return out;
}

std::optional<std::string> readable_call_id(std::string_view text) {
  const json message = parse_json_guarded(text);
  if (!message.is_discarded()) return call_id(message);
  const auto id = scanned_id(text);
  return id ? id_text(*id) : std::nullopt;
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
