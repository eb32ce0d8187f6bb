// A bare WebKitGTK window for comparison: it serves a built front end folder from disk on a
// custom scheme, loads its index.html in a 1360 x 900 window and answers every page message
// with null. At the page's first message it prints "answered" and, a moment later, ends.
// Usage: corvane-bench-bare-webview DIST_FOLDER
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

// Shows the page through a scheme handler that reads below this folder, and ends the GTK main loop
// from the page's first message. main fills the folder in before the view loads anything, since
// each request appends its path to it. The flag beside it is shared by the message handler, which
// sets it, and main, which turns it into the exit code. All callbacks run on the GTK main loop, so
// neither variable needs a lock.
std::string dist;
bool answered = false;

// Finishes each request once, either with an error or with a stream. An empty path or "/" becomes
// /index.html before the folder is put in front.
void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const std::string file = dist + path;
  gchar* body = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file.c_str(), &body, &size, nullptr)) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  // Kept for suffixes that match none of the tests below.
  const char* type = "application/octet-stream";
  if (g_str_has_suffix(path.c_str(), ".html")) type = "text/html";
  if (g_str_has_suffix(path.c_str(), ".js")) type = "text/javascript";
  if (g_str_has_suffix(path.c_str(), ".css")) type = "text/css";
  if (g_str_has_suffix(path.c_str(), ".png")) type = "image/png";
  // The stream takes over the file's buffer and releases it with g_free, so body must not be freed
  // here. Dropping our reference after the finish call leaves the request holding its own.
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type);
  g_object_unref(stream);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // The first message prints and arms the timer; later ones skip this and still get their null.
  if (!answered) {
    answered = true;
    std::puts("answered");
    std::fflush(stdout);
    // The loop runs on for 200 ms, so the reply returned below can still reach the page.
    // G_SOURCE_REMOVE makes the timer fire once.
    g_timeout_add(200, [](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
  JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, null_value);
  g_object_unref(null_value);
  // TRUE tells WebKit that this handler takes care of the reply.
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIST_FOLDER\n", argv[0]);
    return 2;
  }
  dist = argv[1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // The scheme and the message handler are both in place before the load below, because the page
  // may use them as soon as it runs.
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvane", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::corvane", G_CALLBACK(on_message), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1360, 900);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  // Closing the window before the page has sent a message also ends the loop, and then gives 1.
  return answered ? 0 : 1;
}
