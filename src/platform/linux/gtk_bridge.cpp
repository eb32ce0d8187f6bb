#include "platform/linux/gtk_bridge.h"

#include <atomic>
#include <iostream>

#include "platform/bridge_calls.h"
#include "platform/bridge_protocol.h"

namespace corvane::platform {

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
  const gchar* uri = webkit_web_view_get_uri(window.view);
  // The handler lives only in the main frame's bridge world (see install_bridge): a call always
  // comes from the top frame.
  PageCallSource source{window.label, uri != nullptr ? uri : "", true, kOrigin};
  PageCallHost host;
  host.app = &desktop.app();
  host.callbacks = &desktop.callbacks();
  host.emit = [&desktop](const std::string& event, const std::string& payload) { return desktop.emit(event, payload); };
  const std::string label = window.label;
  host.open_dialog = [&desktop, label](const OpenDialogOptions& options, Responder respond) {
    // Out of the message handler: the dialog runs a loop of its own.
    desktop.post([&desktop, label, options, respond] {
      GtkAppWindow* w = desktop.find_window(label);
      respond(dialog_answer(desktop.run_open_dialog(w != nullptr ? w->window : nullptr, options), options));
    });
  };
  host.ask = [&desktop, label](const std::string& title, const std::string& message, Responder respond) {
    desktop.post([&desktop, label, title, message, respond] {
      GtkAppWindow* w = desktop.find_window(label);
      const bool yes = desktop.run_ask_dialog(w != nullptr ? w->window : nullptr, title, message);
      respond(Reply::value(yes ? "true" : "false"));
    });
  };
  WebKitWebView* view = window.view;
  host.set_zoom = [view](double factor) -> Status {
    webkit_web_view_set_zoom_level(view, factor);
    return {};
  };
  handle_page_call(source, text, [&](const std::string& id) { return make_responder(desktop, window, id); }, host);
}

void mark_new_document(GtkAppWindow& window) { window.document = next_document++; }

bool is_own_origin(const std::string& uri) { return is_origin_uri(uri, kOrigin); }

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
