#include "platform/linux/gtk_bridge.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>

#include "lib/common/json_depth.h"
#include "platform/bridge_protocol.h"

namespace corvane::platform {
using nlohmann::json;

namespace {

// Every document a window shows gets a number of its own, never used again (across windows):
// an answer is delivered only to the document that made the call.
std::atomic<std::uint64_t> next_document{1};

// One page call waiting for its answer: whom to answer, by the window's label and the document
// that called, never by a pointer that a closed window leaves behind.
struct PendingCall {
  GtkDesktop* desktop = nullptr;
  std::string label;
  std::uint64_t document = 0;
  std::string id;  // the call's id as JSON text
  std::atomic<bool> answered{false};

  void finish(const Reply& answer) const {  // event-loop thread
    GtkAppWindow* window = desktop->find_window(label);
    // The window has gone, or shows another document since (a reload, a crash): nobody waits.
    if (window == nullptr || window->document != document) return;
    const std::string script =
        answer.ok ? answer_value_script(id, answer.body) : answer_error_script(id, answer.body);
    desktop->evaluate_in_page(*window, script);
  }
};

// Answers the page once; a call whose responder is dropped unanswered is rejected.
struct ReplyGuard {
  std::shared_ptr<PendingCall> pending;
  ~ReplyGuard() {
    auto p = pending;
    if (!p) return;
    if (p->answered.exchange(true)) return;
    p->desktop->run_on_main([p] { p->finish(Reply::error("the command ended without an answer")); });
  }
};

Responder make_responder(GtkDesktop& desktop, const GtkAppWindow& window, std::string id) {
  auto pending = std::make_shared<PendingCall>();
  pending->desktop = &desktop;
  pending->label = window.label;
  pending->document = window.document;
  pending->id = std::move(id);
  auto guard = std::make_shared<ReplyGuard>();
  guard->pending = pending;
  return [guard](Reply answer) {
    auto p = guard->pending;
    if (p->answered.exchange(true)) return;
    p->desktop->run_on_main([p, answer = std::move(answer)] { p->finish(answer); });
  };
}

std::string text_field(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

OpenDialogOptions dialog_options(const json& args) {
  OpenDialogOptions options;
  const json& o = args.contains("options") && args["options"].is_object() ? args["options"] : args;
  options.title = text_field(o, "title");
  options.directory = o.value("directory", false) == true;
  options.multiple = o.value("multiple", false) == true;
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

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void run_plugin(GtkDesktop& desktop, GtkAppWindow& window, const std::string& operation, const json& args,
                const Responder& respond) {
  if (operation == "event:listen") {
    static std::atomic<long long> next_id{1};
    respond(Reply::value(std::to_string(next_id++)));
  } else if (operation == "event:unlisten") {
    respond(Reply::value("null"));
  } else if (operation == "event:emit") {
    const std::string name = text_field(args, "event");
    if (name.empty()) return respond(Reply::error("event:emit needs an event name"));
    const json payload = args.contains("payload") ? args["payload"] : json();
    auto sent = desktop.emit(name, dump(payload));
    respond(sent ? Reply::value("null") : Reply::error(sent.error()));
  } else if (operation == "dialog:open") {
    const OpenDialogOptions options = dialog_options(args);
    const std::string label = window.label;
    // Out of the message handler: the dialog runs a loop of its own.
    desktop.post([&desktop, label, options, respond] {
      GtkAppWindow* w = desktop.find_window(label);
      auto chosen = desktop.run_open_dialog(w != nullptr ? w->window : nullptr, options);
      if (!chosen) return respond(Reply::value("null"));
      if (options.multiple) return respond(Reply::value(dump(json(*chosen))));
      respond(Reply::value(chosen->empty() ? "null" : dump(json(chosen->front()))));
    });
  } else if (operation == "dialog:ask" || operation == "dialog:confirm") {
    const std::string title = text_field(args, "title");
    const std::string message = text_field(args, "message");
    const std::string label = window.label;
    desktop.post([&desktop, label, title, message, respond] {
      GtkAppWindow* w = desktop.find_window(label);
      const bool yes = desktop.run_ask_dialog(w != nullptr ? w->window : nullptr, title, message);
      respond(Reply::value(yes ? "true" : "false"));
    });
  } else if (operation == "webview:set_zoom") {
    const json value = args.contains("value") ? args["value"] : json();
    if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() <= 0 ||
        value.get<double>() > 10) {
      return respond(Reply::error("invalid zoom value"));
    }
    webkit_web_view_set_zoom_level(window.view, value.get<double>());
    respond(Reply::value("null"));
  } else if (operation == "app:name") {
    respond(Reply::value(dump(json(desktop.app().product_name))));
  } else if (operation == "app:version") {
    respond(Reply::value(dump(json(desktop.app().version))));
  } else if (operation == "app:identifier") {
    respond(Reply::value(dump(json(desktop.app().identifier))));
  } else {
    respond(Reply::error("unsupported platform operation: " + operation));
  }
}

// The page's call arrives as text; the signal's script value is read here and nowhere else.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<GtkAppWindow*>(data);
  GtkDesktop& desktop = *window->owner;
  std::string text;
  if (JSCValue* value = webkit_javascript_result_get_js_value(result); value != nullptr && jsc_value_is_string(value)) {
    gchar* chars = jsc_value_to_string(value);
    if (chars != nullptr) text = chars;
    g_free(chars);
  }
  handle_page_call(desktop, *window, text);
}

}  // namespace

void handle_page_call(GtkDesktop& desktop, GtkAppWindow& window, const std::string& text) {
  auto call = decode_page_call(text);
  if (!call) {
    if (auto id = readable_call_id(text)) {
      make_responder(desktop, window, *id)(Reply::error(call.error()));
    } else {
      std::cerr << "corvane: a page message without a call id was dropped (" << call.error() << ")" << std::endl;
    }
    return;
  }
  Responder respond = make_responder(desktop, window, call->id);
  const gchar* uri = webkit_web_view_get_uri(window.view);
  if (uri == nullptr || !is_own_origin(uri)) {
    respond(Reply::error("commands are accepted only from the program's own pages"));
    return;
  }
  if (auto operation = plugin_operation(call->cmd)) {
    const auto& allows = desktop.app().allows;
    if (!allows || !allows(window.label, *operation)) {
      respond(Reply::error(*operation + " not allowed on window " + window.label));
      return;
    }
    run_plugin(desktop, window, *operation, parse_json_guarded(call->args_json), respond);
    return;
  }
  CommandCall command{window.label, call->cmd, call->args_json, respond};
  const auto& invoke = desktop.callbacks().invoke;
  if (!invoke || !invoke(std::move(command))) respond(Reply::error("command " + call->cmd + " not found"));
}

void mark_new_document(GtkAppWindow& window) { window.document = next_document++; }

bool is_own_origin(const std::string& uri) {
  const std::string prefix = std::string(kOrigin) + "/";
  return uri == kOrigin || uri.rfind(prefix, 0) == 0;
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

namespace {

const char* const kBridgeWorld = "corvane-bridge";

// In the bridge's own script world of the main frame (no other script runs there): the only
// code that can reach the message handler. It takes calls that the page's half hands it as
// DOM events of the main document, each led by the key the two halves agreed on when the
// document started (before any of the page's own scripts ran), and posts the call's text.
// Answers come back as scripts evaluated in the page. Frames get neither half, so nothing a
// frame runs (data:, blob:, srcdoc, sandboxed or one of our own pages) reaches a command, not
// even by sending events to its parent's document.
const char* const kWorldScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.corvane;
  const KEY_LENGTH = 64;
  let key = null;
  document.addEventListener('corvane:hello', (event) => {
    if (key !== null || typeof event.detail !== 'string' || event.detail.length !== KEY_LENGTH) return;
    key = event.detail;
    document.dispatchEvent(new CustomEvent('corvane:keyed'));
  });
  document.addEventListener('corvane:call', (event) => {
    const detail = event.detail;
    if (key === null || typeof detail !== 'string' || detail.length <= KEY_LENGTH || detail.slice(0, KEY_LENGTH) !== key) return;
    handler.postMessage(detail.slice(KEY_LENGTH));
  });
  document.dispatchEvent(new CustomEvent('corvane:ready'));
})();)JS";

// The page's half, in the main frame's own world: window.webkit.messageHandlers.corvane with
// postMessage({id, cmd, args}) sending the call; its answer arrives at the page transport's
// resolver. A message built in another frame's realm (a same-origin frame calling its
// parent's transport) is refused.
const char* const kPageScript = R"JS((() => {
  if (window.webkit !== undefined) return;
  const bytes = new Uint8Array(32);
  crypto.getRandomValues(bytes);
  const key = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  // Whichever half starts first, the key is handed over once, and never again.
  const hello = () => document.dispatchEvent(new CustomEvent('corvane:hello', { detail: key }));
  document.addEventListener('corvane:ready', hello);
  document.addEventListener('corvane:keyed', () => document.removeEventListener('corvane:ready', hello), { once: true });
  hello();
  const post = (message) => {
    if (message === null || typeof message !== 'object' || Object.getPrototypeOf(message) !== Object.prototype) {
      throw new Error("commands are accepted only from the main frame of the program's own pages");
    }
    document.dispatchEvent(new CustomEvent('corvane:call', { detail: key + JSON.stringify(message) }));
  };
  const corvane = Object.freeze({ postMessage: post });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ corvane }) }),
    enumerable: false, configurable: false, writable: false,
  });
})();)JS";

void add_top_frame_script(WebKitUserContentManager* content, const char* source, const char* world) {
  const gchar* allow[] = {"corvane://localhost/*", nullptr};
  WebKitUserScript* script =
      world != nullptr ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow, nullptr)
                       : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

void install_bridge(GtkDesktop&, GtkAppWindow& window, WebKitUserContentManager* content) {
  // The handler exists only in the bridge's world; the page's own world never sees it.
  g_signal_connect(content, "script-message-received::corvane", G_CALLBACK(on_message), &window);
  webkit_user_content_manager_register_script_message_handler_in_world(content, "corvane", kBridgeWorld);
  add_top_frame_script(content, kWorldScript, kBridgeWorld);
  add_top_frame_script(content, kPageScript, nullptr);
}

}  // namespace corvane::platform
