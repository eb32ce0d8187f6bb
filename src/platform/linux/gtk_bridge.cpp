#include "platform/linux/gtk_bridge.h"

#include <atomic>
#include <cmath>
#include <nlohmann/json.hpp>

#include "lib/common/json_depth.h"

namespace corvane::platform {
using nlohmann::json;

namespace {

// The script context the answers' values are built in: one of the program's own, made on the
// event-loop thread at the first answer and kept for the whole run. A message arrives in a
// context of WebKit's that WebKit drops after some idle seconds and makes anew for the next
// message; an answer built in that old context after a long wait (a folder dialog held open),
// with the program's reference the last one to go, corrupted WebKit's heap and ended the
// program at a later answer.
JSCContext* reply_context() {
  static JSCContext* const context = jsc_context_new();
  return context;
}

// One page call waiting for its answer. The reply is released on the event-loop thread only.
struct PendingReply {
  GtkDesktop* desktop = nullptr;
  WebKitScriptMessageReply* reply = nullptr;
  std::atomic<bool> answered{false};

  void finish(const Reply& answer) {  // event-loop thread
    if (reply == nullptr) return;
    JSCValue* value = nullptr;
    if (answer.ok) value = jsc_value_new_from_json(reply_context(), answer.body.empty() ? "null" : answer.body.c_str());
    if (answer.ok && value != nullptr) {
      webkit_script_message_reply_return_value(reply, value);
    } else {
      const std::string text = answer.ok ? std::string("the answer is not JSON") : answer.body;
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
    if (value != nullptr) g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    reply = nullptr;
  }
};

// Answers the page once; a call whose responder is dropped unanswered is rejected.
struct ReplyGuard {
  std::shared_ptr<PendingReply> pending;
  ~ReplyGuard() {
    auto p = pending;
    if (!p) return;
    if (p->answered.exchange(true)) return;
    p->desktop->run_on_main([p] { p->finish(Reply::error("the command ended without an answer")); });
  }
};

Responder make_responder(GtkDesktop& desktop, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>();
  pending->desktop = &desktop;
  pending->reply = webkit_script_message_reply_ref(reply);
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

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<GtkAppWindow*>(data);
  GtkDesktop& desktop = *window->owner;
  Responder respond = make_responder(desktop, reply);

  const gchar* uri = webkit_web_view_get_uri(window->view);
  if (uri == nullptr || !is_own_origin(uri)) {
    respond(Reply::error("commands are accepted only from the program's own pages"));
    return TRUE;
  }
  gchar* text = jsc_value_to_json(value, 0);
  auto message = parse_page_message(text != nullptr ? text : "");
  g_free(text);
  if (!message) {
    respond(Reply::error(message.error()));
    return TRUE;
  }
  if (auto operation = plugin_operation(message->cmd)) {
    const auto& allows = desktop.app().allows;
    if (!allows || !allows(window->label, *operation)) {
      respond(Reply::error(*operation + " not allowed on window " + window->label));
      return TRUE;
    }
    run_plugin(desktop, *window, *operation, parse_json_guarded(message->args_json), respond);
    return TRUE;
  }
  CommandCall call{window->label, message->cmd, message->args_json, respond};
  const auto& invoke = desktop.callbacks().invoke;
  if (!invoke || !invoke(std::move(call))) respond(Reply::error("command " + message->cmd + " not found"));
  return TRUE;
}

}  // namespace

bool is_own_origin(const std::string& uri) {
  const std::string prefix = std::string(kOrigin) + "/";
  return uri == kOrigin || uri.rfind(prefix, 0) == 0;
}

Result<PageMessage> parse_page_message(const std::string& json_text) {
  json message = parse_json_guarded(json_text);
  if (message.is_discarded() || !message.is_object()) return fail("invalid message: expected {cmd, args}");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return fail("invalid message: `cmd` must be a string");
  PageMessage out{cmd->get<std::string>(), "{}"};
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return fail("invalid message: `args` must be an object");
    out.args_json = dump(*args);
  }
  return out;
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
// DOM events of the main document, each carrying the key the two halves agreed on when the
// document started (before any of the page's own scripts ran), and answers the same way.
// Frames get neither half, so nothing a frame runs (data:, blob:, srcdoc, sandboxed or one of
// our own pages) reaches a command, not even by sending events to its parent's document.
const char* const kWorldScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.corvane;
  let key = null;
  const answer = (reply) => document.dispatchEvent(new CustomEvent('corvane:answer', { detail: JSON.stringify(reply) }));
  const text = (err) => String(err && err.message !== undefined ? err.message : err);
  document.addEventListener('corvane:hello', (event) => {
    if (key !== null || typeof event.detail !== 'string' || event.detail.length < 32) return;
    key = event.detail;
    document.dispatchEvent(new CustomEvent('corvane:keyed'));
  });
  document.addEventListener('corvane:call', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch { return; }
    if (!call || key === null || call.key !== key || typeof call.id !== 'number') return;
    let sent;
    try { sent = handler.postMessage(call.message); } catch (err) { answer({ id: call.id, ok: false, error: text(err) }); return; }
    Promise.resolve(sent).then(
      (value) => answer({ id: call.id, ok: true, value: value === undefined ? null : value }),
      (err) => answer({ id: call.id, ok: false, error: text(err) }));
  });
  document.dispatchEvent(new CustomEvent('corvane:ready'));
})();)JS";

// The page's half, in the main frame's own world: window.webkit.messageHandlers.corvane with
// postMessage answering a Promise, as the front end expects. A message built in another
// frame's realm (a same-origin frame calling its parent's transport) is refused.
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
  let next = 1;
  const waiting = new Map();
  document.addEventListener('corvane:answer', (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch { return; }
    const pending = reply && waiting.get(reply.id);
    if (!pending) return;
    waiting.delete(reply.id);
    if (reply.ok) pending.resolve(reply.value); else pending.reject(new Error(reply.error));
  });
  const post = (message) => new Promise((resolve, reject) => {
    if (message === null || typeof message !== 'object' || Object.getPrototypeOf(message) !== Object.prototype) {
      reject(new Error("commands are accepted only from the main frame of the program's own pages"));
      return;
    }
    let detail;
    try { detail = JSON.stringify({ key, id: next, message }); } catch (err) { reject(err); return; }
    waiting.set(next++, { resolve, reject });
    document.dispatchEvent(new CustomEvent('corvane:call', { detail }));
  });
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
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvane", kBridgeWorld);
  g_signal_connect(content, "script-message-with-reply-received::corvane", G_CALLBACK(on_message), &window);
  add_top_frame_script(content, kWorldScript, kBridgeWorld);
  add_top_frame_script(content, kPageScript, nullptr);
}

}  // namespace corvane::platform
