#include "platform/bridge_calls.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/json_depth.h"
#include "platform/bridge_protocol.h"

namespace corvane::platform {
using nlohmann::json;

namespace {

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string text_field(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_field(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

void run_operation(const std::string& operation, std::string_view args_json, const PageCallHost& host,
                   const Responder& respond) {
  if (operation == "event:listen") {
    static std::atomic<long long> next_id{1};
    respond(Reply::value(std::to_string(next_id++)));
  } else if (operation == "event:unlisten") {
    respond(Reply::value("null"));
  } else if (operation == "event:emit") {
    const json args = parse_json_guarded(args_json);
    const std::string name = text_field(args, "event");
    if (name.empty()) return respond(Reply::error("event:emit needs an event name"));
    const json payload = args.is_object() && args.contains("payload") ? args["payload"] : json();
    auto sent = host.emit ? host.emit(name, dump(payload)) : Status(fail("events cannot be sent here"));
    respond(sent ? Reply::value("null") : Reply::error(sent.error()));
  } else if (operation == "dialog:open") {
    if (!host.open_dialog) return respond(Reply::value("null"));
    host.open_dialog(dialog_options(args_json), respond);
  } else if (operation == "dialog:ask" || operation == "dialog:confirm") {
    if (!host.ask) return respond(Reply::value("false"));
    const json args = parse_json_guarded(args_json);
    host.ask(text_field(args, "title"), text_field(args, "message"), respond);
  } else if (operation == "webview:set_zoom") {
    const auto factor = zoom_value(args_json);
    if (!factor) return respond(Reply::error("invalid zoom value"));
    auto zoomed = host.set_zoom ? host.set_zoom(*factor) : Status(fail("zoom is not available here"));
    respond(zoomed ? Reply::value("null") : Reply::error(zoomed.error()));
  } else if (operation == "app:name") {
    respond(Reply::value(dump(json(host.app->product_name))));
  } else if (operation == "app:version") {
    respond(Reply::value(dump(json(host.app->version))));
  } else if (operation == "app:identifier") {
    respond(Reply::value(dump(json(host.app->identifier))));
  } else {
    respond(Reply::error("unsupported platform operation: " + operation));
  }
}

}  // namespace

bool is_origin_uri(std::string_view uri, std::string_view origin) {
  if (uri.size() < origin.size()) return false;
  for (std::size_t i = 0; i < origin.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != std::tolower(static_cast<unsigned char>(origin[i]))) {
      return false;
    }
  }
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool accepts_page_call(std::string_view document_uri, bool top_frame, std::string_view origin) {
  return top_frame && is_origin_uri(document_uri, origin);
}

std::optional<std::string> plugin_operation(const std::string& cmd) {
  constexpr std::string_view prefix = "plugin:";
  if (cmd.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string rest = cmd.substr(prefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  const std::string plugin = rest.substr(0, bar);
  const std::string op = rest.substr(bar + 1);
  if (plugin == "webview" && op == "set_webview_zoom") return std::string("webview:set_zoom");
  return plugin + ":" + op;
}

OpenDialogOptions dialog_options(std::string_view args_json) {
  const json args = parse_json_guarded(args_json);
  OpenDialogOptions options;
  if (!args.is_object()) return options;
  const json& o = args.contains("options") && args["options"].is_object() ? args["options"] : args;
  options.title = text_field(o, "title");
  options.directory = flag_field(o, "directory");
  options.multiple = flag_field(o, "multiple");
  if (auto it = o.find("filters"); it != o.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      FileFilter filter{text_field(f, "name"), {}};
      if (auto e = f.find("extensions"); e != f.end() && e->is_array()) {
        for (const auto& x : *e) {
          if (x.is_string()) filter.extensions.push_back(x.get<std::string>());
        }
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

Reply dialog_answer(const std::optional<std::vector<std::string>>& chosen, const OpenDialogOptions& options) {
  if (!chosen) return Reply::value("null");
  if (options.multiple) return Reply::value(dump(json(*chosen)));
  return Reply::value(chosen->empty() ? "null" : dump(json(chosen->front())));
}

std::optional<double> zoom_value(std::string_view args_json) {
  const json args = parse_json_guarded(args_json);
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("value");
  if (it == args.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!std::isfinite(value) || value <= 0 || value > 10) return std::nullopt;
  return value;
}

void handle_page_call(const PageCallSource& source, std::string_view text,
                      const std::function<Responder(const std::string& id_json)>& responder_for,
                      const PageCallHost& host) {
  // A frame's message is nobody's call: the top document does not wait for an answer to it.
  if (!source.top_frame) {
    std::cerr << "corvane: a message from a frame of window " << source.window_label << " was refused" << std::endl;
    return;
  }
  auto call = decode_page_call(text);
  if (!call) {
    if (auto id = readable_call_id(text)) {
      responder_for(*id)(Reply::error(call.error()));
    } else {
      std::cerr << "corvane: a page message without a call id was dropped (" << call.error() << ")" << std::endl;
    }
    return;
  }
  Responder respond = responder_for(call->id);
  if (!accepts_page_call(source.document_uri, source.top_frame, source.origin)) {
    respond(Reply::error("commands are accepted only from the program's own pages"));
    return;
  }
  if (auto operation = plugin_operation(call->cmd)) {
    const auto& allows = host.app->allows;
    if (!allows || !allows(source.window_label, *operation)) {
      respond(Reply::error(*operation + " not allowed on window " + source.window_label));
      return;
    }
    run_operation(*operation, call->args_json, host, respond);
    return;
  }
  CommandCall command{source.window_label, call->cmd, call->args_json, respond};
  const auto& invoke = host.callbacks->invoke;
  if (!invoke || !invoke(std::move(command))) respond(Reply::error("command " + call->cmd + " not found"));
}

}  // namespace corvane::platform
