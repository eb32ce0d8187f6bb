// The bridge's answer road, former and present side by side in one window and one run:
//   reply  — the former road: a script message with a reply, answered with a script value
//            built from the answer's JSON in a script context of the program's own;
//   text   — the present road: the call posted as text, the answer evaluated in the page as a
//            script that hands the JSON text to a resolver, which parses it.
// The page measures small-call round trips (one call after another: calls per second, p50 and
// p99 latency) and 1 MiB answers, alternating the roads in several rounds, and prints a table.
// Usage (on a display): corvane-bench-bridge [SMALL_CALLS [BIG_CALLS [ROUNDS [ROAD]]]] (ROAD: only
// that one, "reply" or "text").
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/bridge_protocol.h"

namespace {

using corvane::platform::answer_value_script;
using corvane::platform::decode_page_call;

WebKitWebView* view = nullptr;
std::string big_answer;  // a JSON string of 1 MiB
int exit_code = 1;

const std::string& answer_for(const std::string& cmd, std::string& small) {
  if (cmd == "big") return big_answer;
  small = R"({"ok":true,"models":["deepseek-v4-pro","deepseek-v4-flash"],"message":"已从接口读取 2 个模型"})";
  return small;
}

// The former road, as the program answered before.
gboolean on_reply_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  static JSCContext* const own = jsc_context_new();
  gchar* text = jsc_value_to_json(value, 0);
  auto message = nlohmann::json::parse(text != nullptr ? text : "null", nullptr, false);
  g_free(text);
  std::string small;
  const std::string cmd = message.is_object() ? message.value("cmd", "") : "";
  JSCValue* answer = jsc_value_new_from_json(own, answer_for(cmd, small).c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The present road.
void on_text_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* chars = jsc_value_to_string(value);
  const std::string text = chars != nullptr ? chars : "";
  g_free(chars);
  auto call = decode_page_call(text);
  if (!call) return;
  if (call->cmd == "report") {
    auto report = nlohmann::json::parse(call->args_json);
    std::printf("%s", report.value("table", "").c_str());
    std::fflush(stdout);
    exit_code = report.value("ok", false) ? 0 : 1;
    gtk_main_quit();
    return;
  }
  std::string small;
  const std::string script = answer_value_script(call->id, answer_for(call->cmd, small));
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

const char* const kPage = R"HTML(<!doctype html><meta charset="utf-8"><body><script>
const [SMALL, BIG, ROUNDS, ONLY] = JSON.parse(decodeURIComponent(location.hash.slice(1)));
const waiting = new Map();
let next = 1;
window.__corvaneAnswer = (id, ok, text) => { const w = waiting.get(id); waiting.delete(id); w(JSON.parse(text)); };
const roads = {
  reply: (cmd) => window.webkit.messageHandlers.reply.postMessage({ cmd, args: {} }),
  text: (cmd) => new Promise((resolve) => {
    const id = 'b-' + next++;
    waiting.set(id, resolve);
    window.webkit.messageHandlers.text.postMessage(JSON.stringify({ id, cmd, args: {} }));
  }),
};
const stats = { reply: { small: [], big: [], smallTime: 0 }, text: { small: [], big: [], smallTime: 0 } };
async function measure(name) {
  const road = roads[name], s = stats[name];
  const t0 = performance.now();
  for (let i = 0; i < SMALL; i++) {
    const a = performance.now();
    const v = await road('small');
    if (!v || v.ok !== true) throw new Error(name + ': wrong small answer');
    s.small.push(performance.now() - a);
  }
  s.smallTime += performance.now() - t0;
  for (let i = 0; i < BIG; i++) {
    const a = performance.now();
    const v = await road('big');
    if (typeof v !== 'string' || v.length !== 1024 * 1024) throw new Error(name + ': wrong big answer');
    s.big.push(performance.now() - a);
  }
}
const pct = (xs, p) => { const a = [...xs].sort((x, y) => x - y); return a.length ? a[Math.min(a.length - 1, Math.floor(a.length * p))] : NaN; };
(async () => {
  let table = '', ok = true;
  try {
    for (let r = 0; r < ROUNDS; r++) for (const name of r % 2 ? ['text', 'reply'] : ['reply', 'text']) if (!ONLY || ONLY === name) await measure(name);
    table += 'road    small calls/s   p50 ms   p99 ms   1 MiB p50 ms   1 MiB p99 ms\n';
    for (const name of ['reply', 'text'].filter((n) => !ONLY || ONLY === n)) {
      const s = stats[name];
      table += name.padEnd(8) + (s.small.length / (s.smallTime / 1000)).toFixed(0).padStart(13) +
        pct(s.small, 0.5).toFixed(3).padStart(9) + pct(s.small, 0.99).toFixed(3).padStart(9) +
        pct(s.big, 0.5).toFixed(2).padStart(15) + pct(s.big, 0.99).toFixed(2).padStart(15) + '\n';
    }
  } catch (e) { ok = false; table += 'failed: ' + e + '\n'; }
  window.webkit.messageHandlers.text.postMessage(JSON.stringify({ id: 'r', cmd: 'report', args: { ok, table } }));
})();
</script>)HTML";

}  // namespace

int main(int argc, char** argv) {
  const int small = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int big = argc > 2 ? std::atoi(argv[2]) : 20;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 4;
  const std::string only = argc > 4 ? nlohmann::json(std::string(argv[4])).dump() : "null";
  gtk_init(&argc, &argv);
  big_answer = "\"" + std::string(1024 * 1024, 'x') + "\"";
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::reply", G_CALLBACK(on_reply_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "reply", nullptr);
  g_signal_connect(content, "script-message-received::text", G_CALLBACK(on_text_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "text");
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // [small, big, rounds] as the page's fragment.
  gchar* road = g_uri_escape_string(only.c_str(), nullptr, FALSE);
  const std::string fragment_base = "http://127.0.0.1/bench#%5B" + std::to_string(small) + "%2C" + std::to_string(big) +
                                    "%2C" + std::to_string(rounds) + "%2C" + road + "%5D";
  g_free(road);
  webkit_web_view_load_html(view, kPage, fragment_base.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return exit_code;
}
