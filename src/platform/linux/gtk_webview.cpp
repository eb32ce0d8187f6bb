// The web views: the program's own origin (a custom scheme serving the embedded files),
// the page's transport to the back end, the navigation rules, downloads, file drops and
// WebDriver automation.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <string_view>

#include "platform/bridge_protocol.h"
#include "platform/files.h"
#include "platform/io_error.h"
#include "platform/linux/gtk_bridge.h"
#include "platform/linux/gtk_context_menu.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/os.h"

namespace corvane::platform {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// ---- The program's own origin ----

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* desktop = static_cast<GtkDesktop*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  const std::string address = uri != nullptr ? uri : "";
  const std::string origin_prefix = std::string(kOrigin) + "/";
  if (address != kOrigin && address.rfind(origin_prefix, 0) != 0) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host in %s", address.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string request_path = path != nullptr && *path != '\0' ? path : "/";
  std::optional<AppDescription::Asset> asset;
  if (desktop->app().serve_asset) asset = desktop->app().serve_asset(request_path);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", request_path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = asset->body.size();
  auto* body = new std::vector<std::uint8_t>(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), size,
                                             [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The header set replaces the response's headers: the content type goes into it as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- Navigation: the main frame never leaves the program's origin ----

// A web address leaves only as the program's rule lets it (the page's own link command's).
void open_in_browser(GtkDesktop& desktop, const std::string& uri) {
  if (!desktop.app().browser_address) return;
  const std::optional<std::string> address = desktop.app().browser_address(uri);
  if (!address) return;
  if (auto opened = desktop.open_url(*address); !opened) {
    std::cerr << "cannot open " << *address << ": " << opened.error() << std::endl;
  }
}

bool is_web(const std::string& uri) {
  auto lower = uri.substr(0, 8);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* desktop = static_cast<GtkDesktop*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
    const std::string uri = webkit_uri_request_get_uri(request);
    // A page-made file (blob: or data:) reached as a document is saved, never shown.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) &&
        (uri.rfind("blob:", 0) == 0 || uri.rfind("data:", 0) == 0)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (!webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window && is_own_origin(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (!new_window && (uri.rfind("blob:" + std::string(kOrigin), 0) == 0 || uri.rfind("data:", 0) == 0 ||
                      uri == "about:blank" || uri == "about:srcdoc")) {
    webkit_policy_decision_use(decision);  // page-made content; documents of it are saved (above)
    return TRUE;
  }
  const auto kind = webkit_navigation_action_get_navigation_type(action);
  const bool followed = new_window || kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                        kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                        webkit_navigation_action_is_user_gesture(action);
  if (is_web(uri) && followed) open_in_browser(*desktop, uri);
  (void)view;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // window.open and target=_blank: never a new web view; web addresses go to the browser.
  auto* desktop = static_cast<GtkDesktop*>(data);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  if (is_web(uri)) open_in_browser(*desktop, uri);
  return nullptr;
}

// ---- Downloads: saved where the user chooses ----

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* desktop = static_cast<GtkDesktop*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkAppWindow* window = view != nullptr ? desktop->find_window(view) : nullptr;
  auto target = desktop->run_save_dialog(window != nullptr ? window->window : nullptr,
                                         suggested != nullptr ? suggested : "download");
  if (!target) {
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* file_uri = g_filename_to_uri(target->c_str(), nullptr, nullptr);
  if (file_uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, file_uri);
  g_free(file_uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

// ---- Automation (WebKitWebDriver) ----

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* desktop = static_cast<GtkDesktop*>(data);
  GtkAppWindow* main = desktop->find_window(desktop->app().main_window.label);
  if (main == nullptr) return nullptr;
  gtk_widget_show(GTK_WIDGET(main->window));
  gtk_window_present(main->window);
  return main->view;
}

// The session ends: the driver deleted it, or WebKit ended it because the driven page's web process
// ended (it says so before the view reports the end). The quit waits for the loop's next turn, so
// that a page's end, reported right after, gives the line and the exit code that say why.
void on_automation_will_close(WebKitAutomationSession*, gpointer data) {
  std::cerr << "corvane: the automation session closes" << std::endl;
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer desktop) -> gboolean {
        static_cast<GtkDesktop*>(desktop)->quit(0);
        return G_SOURCE_REMOVE;
      },
      data, nullptr);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "corvane");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  g_signal_connect(session, "will-close", G_CALLBACK(on_automation_will_close), data);
}

// The page's web process ended (crashed, killed, over its memory limit): the page is loaded
// again at once, as after a reload; a second end soon after shows a notice instead of an empty
// window (page_crash.h), until a second start of the program loads the page again. Answers to
// the calls of the ended page are dropped (a new document now). A page that WebDriver drives is
// not loaded again: WebKit ends the driving session with its web process, and nobody would drive
// the page that came back; the program says so in one line and ends with code 1, also while a
// dialog is open, instead of leaving a window that no session reaches.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<GtkAppWindow*>(data);
  mark_new_document(*window);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    std::cerr << "corvane: the page's web process of window " << window->label << " ended by the program" << std::endl;
    return;
  }
  const char* how = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit";
  if (window->owner->automation() && webkit_web_view_is_controlled_by_automation(view)) {
    std::cerr << "corvane: the page's web process of window " << window->label << " ended (" << how
              << ") while WebDriver drove it: the session ends with it, and the program quits" << std::endl;
    window->owner->quit(1);
    return;
  }
  const bool notice = page_ended(window->page_ends, g_get_monotonic_time()) == AfterPageEnd::ShowNotice;
  std::cerr << "corvane: the page's web process of window " << window->label << " ended (" << how << "); "
            << (notice ? "a second time within a short time: the notice is shown" : "the page is loaded again")
            << std::endl;
  if (notice) {
    if (const gchar* uri = webkit_web_view_get_uri(view); uri != nullptr && std::string_view(uri) != "about:blank") {
      window->page_uri = uri;
    }
    webkit_web_view_load_html(view, kCrashNoticeHtml, "about:blank");
  } else {
    webkit_web_view_reload(view);
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<GtkAppWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) mark_new_document(*window);
  // What each window shows, for the tests and for a look at standard error.
  if (event == WEBKIT_LOAD_FINISHED) {
    const gchar* uri = webkit_web_view_get_uri(view);
    std::cerr << "corvane: window " << window->label << " shows " << (uri != nullptr ? uri : "") << std::endl;
  }
}

void on_view_close(WebKitWebView*, gpointer data) {
  std::cerr << "corvane: the main page asked to close" << std::endl;
  static_cast<GtkDesktop*>(data)->quit(0);
}

// ---- Files dropped on a window reach its page with their full paths ----

GtkTargetEntry kUriTarget{const_cast<gchar*>("text/uri-list"), 0, 0};

// Enter, over and drop carry the pointer in physical pixels of the page: view coordinates
// times the window's scale factor, over the page zoom (a zoomed page lays out more CSS pixels
// than the view has, while its device pixel ratio stays the scale factor).
void send_drag(GtkAppWindow& window, DragStage stage) {
  DragPoint position;
  if (stage != DragStage::Leave) {
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.view));
    double zoom = webkit_web_view_get_zoom_level(window.view);
    if (!(zoom > 0)) zoom = 1;
    position = {window.drag.x * scale / zoom, window.drag.y * scale / zoom};
  }
  window.owner->send_event_to(window, kDragDropEvent, drag_event_payload(stage, window.drag.paths, position));
}

std::vector<std::string> dropped_paths(GtkSelectionData* selection) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (uris == nullptr) return paths;
  for (gchar** u = uris; *u != nullptr; ++u) {
    gchar* file = g_filename_from_uri(*u, nullptr, nullptr);
    if (file != nullptr) {
      paths.emplace_back(file);
      g_free(file);
    }
  }
  g_strfreev(uris);
  return paths;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* window = static_cast<GtkAppWindow*>(data);
  window->drag.x = x;
  window->drag.y = y;
  if (window->drag.leave_source != 0) {
    g_source_remove(window->drag.leave_source);
    window->drag.leave_source = 0;
  }
  if (!window->drag.entered) {
    window->drag.entered = true;
    window->drag.paths.clear();
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  } else {
    send_drag(*window, DragStage::Over);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* window = static_cast<GtkAppWindow*>(data);
  window->drag.x = x;
  window->drag.y = y;
  if (window->drag.leave_source != 0) {
    g_source_remove(window->drag.leave_source);
    window->drag.leave_source = 0;
  }
  window->drag.drop_pending = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                  guint time, gpointer data) {
  auto* window = static_cast<GtkAppWindow*>(data);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  window->drag.paths = dropped_paths(selection);
  if (window->drag.drop_pending) {
    send_drag(*window, DragStage::Drop);
    window->drag = DragState{};
    gtk_drag_finish(context, TRUE, FALSE, time);
  } else {
    send_drag(*window, DragStage::Enter);
  }
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* window = static_cast<GtkAppWindow*>(data);
  // GTK sends a leave right before a drop: report it only when no drop follows.
  if (window->drag.leave_source != 0) g_source_remove(window->drag.leave_source);
  window->drag.leave_source = g_timeout_add(
      50,
      [](gpointer p) -> gboolean {
        auto* w = static_cast<GtkAppWindow*>(p);
        w->drag.leave_source = 0;
        if (!w->drag.drop_pending && w->drag.entered) {
          send_drag(*w, DragStage::Leave);
          w->drag = DragState{};
        }
        return G_SOURCE_REMOVE;
      },
      window);
}

}  // namespace

void GtkDesktop::init_web_context() {
  if (automation_) {
    web_context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  } else {
    // A persistent profile of the program's own (local storage survives restarts), never
    // WebKit's default folders. The page keeps its user id there, so the folders are this
    // account's alone, whatever the umask or an older version made of them; where that cannot
    // be had, nothing is kept on disk this time.
    const fs::path local = known_folder(KnownFolder::LocalAppData).value_or(fs::temp_directory_path());
    const fs::path profile = fs::path("Corvane") / "webview";
    Status made = Status{};
    if (auto ec = create_private_folders(local)) made = fail(local.string() + "：" + io_error_text(ec));
    if (made) made = make_private_folders(local, profile / "data");
    if (made) made = make_private_folders(local, profile / "cache");
    if (made) {
      const fs::path base = local / profile;
      WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
          "base-data-directory", (base / "data").c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr);
      web_context_ = webkit_web_context_new_with_website_data_manager(data);
      g_object_unref(data);
    } else {
      std::cerr << "corvane: the web view keeps no data on disk: " << made.error() << std::endl;
      web_context_ = webkit_web_context_new_ephemeral();
    }
  }
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web_context_, kScheme, serve_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download_started), this);
}

WebKitWebView* GtkDesktop::make_web_view(GtkAppWindow& window, const WindowSpec& spec) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string label_script = "window.__CORVANE_WINDOW_LABEL__=" + json(spec.label).dump() + ";";
  // Test runs keep the page off the public web-font service (CORVANE_NO_WEB_FONTS=1).
  if (const char* v = std::getenv("CORVANE_NO_WEB_FONTS"); v && std::string_view(v) == "1") label_script += "window.__CORVANE_NO_WEB_FONTS__=true;";
  const gchar* allow[] = {"corvane://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  install_bridge(*this, window, content);

  WebKitSettings* settings = webkit_settings_new();
  // The inspector only for developers: debug builds and WebDriver runs.
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, automation_ ? TRUE : FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content, "settings", settings,
      "is-controlled-by-automation", automation_ && spec.label == app_.main_window.label ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  install_context_menu_filter(view);
  if (automation_ && spec.label == app_.main_window.label) g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  mark_new_document(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);

  if (spec.drag_drop) {
    // Our own handlers run before the web view's, which would otherwise open the files.
    gtk_drag_dest_set(GTK_WIDGET(view), static_cast<GtkDestDefaults>(0), &kUriTarget, 1, GDK_ACTION_COPY);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &window);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), &window);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &window);
  }
  return view;
}

}  // namespace corvane::platform
