#include "platform/windows/win_webview.h"

#include <shlwapi.h>

#include <atomic>
#include <cmath>
#include <cwctype>
#include <utility>

#include "platform/bridge_calls.h"
#include "platform/bridge_protocol.h"
#include "platform/page_crash.h"
#include "platform/windows/utf16.h"
#include "platform/windows/win_com.h"

namespace corvane::platform::win {
namespace {

// A string the SDK hands out (CoTaskMem), as UTF-8.
std::string take_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

std::string lower_prefix(std::string_view uri, std::size_t n) {
  std::string out(uri.substr(0, n));
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_web(std::string_view uri) {
  const std::string head = lower_prefix(uri, 8);
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

// The rule of both builds: the top document stays on the program's origin; a web address the
// user followed goes to the browser instead; anything else is refused.
void decide_navigation(const std::string& uri, bool user_initiated, bool new_window, const ViewHooks& hooks,
                       bool& cancel) {
  if (!new_window && (is_own_web_origin(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
    cancel = false;
    return;
  }
  cancel = true;
  // The program's own pages never go to the browser, which could not show them.
  if (is_web(uri) && !is_own_web_origin(uri) && (user_initiated || new_window) && hooks.open_external) {
    hooks.open_external(uri);
  }
}

HRESULT serve(ICoreWebView2Environment* environment, const ViewHooks& hooks,
              ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  HRESULT hr = args->get_Request(request.put());
  if (FAILED(hr)) return hr;
  LPWSTR raw = nullptr;
  request->get_Uri(&raw);
  const std::string uri = take_string(raw);
  if (!is_own_web_origin(uri)) return S_OK;  // not ours: the filter never lets one through
  std::optional<AppDescription::Asset> asset;
  if (hooks.serve_asset) asset = hooks.serve_asset(own_origin_path(uri));
  Com<IStream> stream;
  int status = 404;
  std::wstring reason = L"Not Found";
  std::wstring headers = L"Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff";
  if (asset) {
    status = 200;
    reason = L"OK";
    stream.p = SHCreateMemStream(asset->body.data(), static_cast<UINT>(asset->body.size()));
    headers = L"Content-Type: " + widen(asset->content_type) + L"\r\n" + headers;
  } else {
    headers = L"Content-Type: text/plain; charset=utf-8\r\n" + headers;
  }
  Com<ICoreWebView2WebResourceResponse> response;
  hr = environment->CreateWebResourceResponse(stream.p, status, reason.c_str(), headers.c_str(), response.put());
  if (FAILED(hr)) return hr;
  return args->put_Response(response.p);
}

// The full paths of the files the page sent beside its message, in their order; an object that
// is no file (or has no path) adds none. A runtime without additional objects sends none.
std::vector<std::string> message_file_paths(ICoreWebView2WebMessageReceivedEventArgs* args) {
  std::vector<std::string> paths;
  Com<ICoreWebView2WebMessageReceivedEventArgs2> args2;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2WebMessageReceivedEventArgs2, reinterpret_cast<void**>(args2.put()))) ||
      !args2) {
    return paths;
  }
  Com<ICoreWebView2ObjectCollectionView> objects;
  if (FAILED(args2->get_AdditionalObjects(objects.put())) || !objects) return paths;
  UINT32 count = 0;
  if (FAILED(objects->get_Count(&count))) return paths;
  for (UINT32 i = 0; i < count; ++i) {
    Com<IUnknown> object;
    if (FAILED(objects->GetValueAtIndex(i, object.put())) || !object) continue;
    Com<ICoreWebView2File> file;
    if (FAILED(object->QueryInterface(IID_ICoreWebView2File, reinterpret_cast<void**>(file.put()))) || !file) continue;
    LPWSTR raw = nullptr;
    if (FAILED(file->get_Path(&raw))) {
      if (raw != nullptr) CoTaskMemFree(raw);
      continue;
    }
    std::string path = take_string(raw);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

// The decision for a deferred download: it sets the target (or cancels) and completes the
// deferral, once; dropped without being called it cancels.
DownloadDecision held_download(ICoreWebView2DownloadStartingEventArgs* args, ICoreWebView2Deferral* deferral) {
  struct Held {
    Com<ICoreWebView2DownloadStartingEventArgs> args;
    Com<ICoreWebView2Deferral> deferral;
    bool done = false;
    void finish(const std::optional<std::wstring>& target) {
      if (done) return;
      done = true;
      if (target) args->put_ResultFilePath(target->c_str());
      else args->put_Cancel(TRUE);
      deferral->Complete();
    }
    ~Held() { finish(std::nullopt); }
  };
  auto held = std::make_shared<Held>();
  args->AddRef();
  held->args.p = args;
  deferral->AddRef();
  held->deferral.p = deferral;
  return [held](std::optional<std::wstring> target) { held->finish(target); };
}

HRESULT filter_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  MenuPlace where;
  Com<ICoreWebView2ContextMenuTarget> target;
  if (SUCCEEDED(args->get_ContextMenuTarget(target.put())) && target) {
    BOOL value = FALSE;
    if (SUCCEEDED(target->get_IsEditable(&value))) where.editable = value != FALSE;
    value = FALSE;
    if (SUCCEEDED(target->get_HasSelection(&value))) where.selection = value != FALSE;
  }
  Com<ICoreWebView2ContextMenuItemCollection> items;
  HRESULT hr = args->get_MenuItems(items.put());
  if (FAILED(hr)) return hr;
  UINT32 count = 0;
  items->get_Count(&count);
  // From the end, so the indexes still to look at stay put; then separators at the ends or
  // next to each other go too.
  for (UINT32 i = count; i-- > 0;) {
    Com<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(i, item.put()))) continue;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    item->get_Kind(&kind);
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) continue;
    LPWSTR name = nullptr;
    item->get_Name(&name);
    const std::wstring text = name != nullptr ? std::wstring(name) : std::wstring();
    if (name != nullptr) CoTaskMemFree(name);
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU || !keep_context_item(text, where)) items->RemoveValueAtIndex(i);
  }
  items->get_Count(&count);
  std::vector<bool> drop(count, false);
  bool seen_item = false;
  std::optional<UINT32> pending;  // a separator after the last item so far
  for (UINT32 i = 0; i < count; ++i) {
    Com<ICoreWebView2ContextMenuItem> item;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    if (SUCCEEDED(items->GetValueAtIndex(i, item.put()))) item->get_Kind(&kind);
    if (kind != COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
      seen_item = true;
      pending.reset();
    } else if (!seen_item || pending) {
      drop[i] = true;
    } else {
      pending = i;
    }
  }
  if (pending) drop[*pending] = true;
  for (UINT32 i = count; i-- > 0;) {
    if (drop[i]) items->RemoveValueAtIndex(i);
  }
  items->get_Count(&count);
  // Nothing left: no menu at all.
  if (count == 0) args->put_Handled(TRUE);
  return S_OK;
}

}  // namespace

bool is_own_web_origin(std::string_view uri) { return is_origin_uri(uri, kWebOrigin); }

std::string own_origin_path(std::string_view uri) {
  std::string rest(uri.substr(std::string_view(kWebOrigin).size()));
  if (const auto hash = rest.find('#'); hash != std::string::npos) rest.erase(hash);
  if (rest.empty() || rest.front() != '/') rest.insert(rest.begin(), '/');
  return rest;
}

bool keep_context_item(std::wstring_view name, MenuPlace where) {
  if (name == L"copy") return where.editable || where.selection;
  static constexpr std::wstring_view kEditing[] = {L"cut", L"paste", L"pasteAndMatchStyle", L"selectAll", L"undo", L"redo"};
  for (auto item : kEditing) {
    if (name == item) return where.editable;
  }
  return false;
}

std::wstring page_script(const std::string& window_label, bool no_web_fonts) {
  std::string script = "(() => {\n"
                       "  // The top document of the program's origin only: frames get nothing.\n"
                       "  if (window !== window.top || location.origin !== " + js_string_literal(kWebOrigin) + ") return;\n"
                       "  Object.defineProperty(window, '__CORVANE_WINDOW_LABEL__', { value: " + js_string_literal(window_label) +
                       ", writable: false, configurable: false });\n";
  if (no_web_fonts) script += "  window.__CORVANE_NO_WEB_FONTS__ = true;\n";
  script += "})();";
  return widen(script);
}

HRESULT attach_view(ICoreWebView2Environment* environment, ICoreWebView2* view, const ViewOptions& options,
                    ViewHooks hooks, ViewTokens& tokens) {
  if (environment == nullptr || view == nullptr) return E_POINTER;
  auto shared = std::make_shared<ViewHooks>(std::move(hooks));
  environment->AddRef();
  std::shared_ptr<ICoreWebView2Environment> env(environment, [](ICoreWebView2Environment* e) { e->Release(); });

  Com<ICoreWebView2Settings> settings;
  HRESULT hr = view->get_Settings(settings.put());
  if (FAILED(hr)) return hr;
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(options.zoom_hotkeys ? TRUE : FALSE);
  settings->put_AreDevToolsEnabled(options.dev_tools ? TRUE : FALSE);
  settings->put_AreDefaultContextMenusEnabled(TRUE);  // filtered below
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_IsScriptEnabled(TRUE);
  settings->put_AreHostObjectsAllowed(FALSE);
  Com<ICoreWebView2Settings3> settings3;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(settings3.put())))) {
    settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  Com<ICoreWebView2Settings5> settings5;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5, reinterpret_cast<void**>(settings5.put())))) {
    settings5->put_IsPinchZoomEnabled(options.zoom_hotkeys ? TRUE : FALSE);
  }

  auto keep = [&tokens](HRESULT added, EventRegistrationToken token) {
    if (SUCCEEDED(added)) tokens.tokens.push_back(token);
    return added;
  };
  EventRegistrationToken token{};

  // The embedded assets: every request for the origin, of any kind.
  const std::wstring filter = widen(std::string(kWebOrigin) + "/*");
  hr = view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(hr)) return hr;
  {
    auto* handler = new Callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebResourceRequestedEventArgs*>(
        IID_ICoreWebView2WebResourceRequestedEventHandler,
        [shared, env](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          return serve(env.get(), *shared, args);
        });
    hr = keep(view->add_WebResourceRequested(handler, &token), token);
    handler->Release();
    if (FAILED(hr)) return hr;
  }

  // Navigation of the top document and of frames: the same rule.
  for (bool frames : {false, true}) {
    auto navigation = [shared, frames](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
      LPWSTR raw = nullptr;
      args->get_Uri(&raw);
      const std::string uri = take_string(raw);
      BOOL user = FALSE;
      args->get_IsUserInitiated(&user);
      bool cancel = true;
      decide_navigation(uri, user != FALSE, false, *shared, cancel);
      // The crash notice, shown with NavigateToString: its page's origin is about:blank, and its
      // address may read as the data: URL of its text. The program starts that navigation, never
      // the user (and a page's script cannot send the top document to a data: URL).
      if (cancel && !frames && user == FALSE && uri.rfind("data:text/html", 0) == 0) cancel = false;
      if (!cancel && !frames && shared->on_new_document) shared->on_new_document();
      return args->put_Cancel(cancel ? TRUE : FALSE);
    };
    auto* handler = new Callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                 ICoreWebView2NavigationStartingEventArgs*>(IID_ICoreWebView2NavigationStartingEventHandler,
                                                                            navigation);
    hr = keep(frames ? view->add_FrameNavigationStarting(handler, &token) : view->add_NavigationStarting(handler, &token),
              token);
    handler->Release();
    if (FAILED(hr)) return hr;
  }

  // window.open and target=_blank: never a new window; web addresses go to the browser.
  {
    auto* handler = new Callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2NewWindowRequestedEventArgs*>(
        IID_ICoreWebView2NewWindowRequestedEventHandler,
        [shared](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          LPWSTR raw = nullptr;
          args->get_Uri(&raw);
          const std::string uri = take_string(raw);
          bool cancel = true;
          decide_navigation(uri, true, true, *shared, cancel);
          return args->put_Handled(TRUE);
        });
    hr = keep(view->add_NewWindowRequested(handler, &token), token);
    handler->Release();
    if (FAILED(hr)) return hr;
  }

  // The page's messages: the top document's arrive here, a frame's on its own ICoreWebView2Frame.
  // The frame rule of both builds decides: only the top document of the program's origin
  // reaches the program; a frame's message never does.
  auto receive = [shared](bool top_frame, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw = nullptr;
    args->get_Source(&raw);
    const std::string source = take_string(raw);
    if (!accepts_page_call(source, top_frame, kWebOrigin)) return S_OK;
    LPWSTR json = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
    const std::string text = take_string(json);
    // A file drag is no call: nobody waits for an answer to it. Only a drop's files are read.
    if (auto drag = decode_drag_report(text)) {
      if (shared->on_drag) {
        shared->on_drag(*drag, drag->stage == DragStage::Drop ? message_file_paths(args) : std::vector<std::string>());
      }
      return S_OK;
    }
    if (shared->on_message) shared->on_message(text, source);
    return S_OK;
  };
  {
    auto* handler = new Callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>(
        IID_ICoreWebView2WebMessageReceivedEventHandler,
        [receive](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return receive(true, args); });
    hr = keep(view->add_WebMessageReceived(handler, &token), token);
    handler->Release();
    if (FAILED(hr)) return hr;
  }

  // A failed web process: the page is loaded again, or the notice shows (page_crash.h); a failed
  // browser process takes the view.
  {
    auto* handler = new Callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                 ICoreWebView2ProcessFailedEventArgs*>(
        IID_ICoreWebView2ProcessFailedEventHandler, [shared](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
          COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
          args->get_ProcessFailedKind(&kind);
          if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            if (shared->recreate_view) shared->recreate_view();
          } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                     kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
            if (shared->on_new_document) shared->on_new_document();
            if (sender == nullptr) return S_OK;
            if (shared->page_ended && shared->page_ended()) sender->NavigateToString(widen(kCrashNoticeHtml).c_str());
            else sender->Reload();
          }
          return S_OK;
        });
    hr = keep(view->add_ProcessFailed(handler, &token), token);
    handler->Release();
    if (FAILED(hr)) return hr;
  }

  // Downloads go where the user chooses, without the runtime's own download bar.
  Com<ICoreWebView2_4> view4;
  if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(view4.put())))) {
    // Every frame's messages are listened to, and refused by the frame rule.
    auto* frames = new Callback<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs*>(
        IID_ICoreWebView2FrameCreatedEventHandler, [receive](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
          Com<ICoreWebView2Frame> frame;
          if (FAILED(args->get_Frame(frame.put())) || !frame) return S_OK;
          Com<ICoreWebView2Frame2> frame2;
          if (FAILED(frame->QueryInterface(IID_ICoreWebView2Frame2, reinterpret_cast<void**>(frame2.put())))) return S_OK;
          auto* handler = new Callback<ICoreWebView2FrameWebMessageReceivedEventHandler, ICoreWebView2Frame*,
                                       ICoreWebView2WebMessageReceivedEventArgs*>(
              IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
              [receive](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* message) {
                return receive(false, message);
              });
          EventRegistrationToken frame_token{};
          frame2->add_WebMessageReceived(handler, &frame_token);  // the frame's until it goes
          handler->Release();
          return S_OK;
        });
    hr = keep(view4->add_FrameCreated(frames, &token), token);
    frames->Release();
    if (FAILED(hr)) return hr;

    auto* handler = new Callback<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                 ICoreWebView2DownloadStartingEventArgs*>(
        IID_ICoreWebView2DownloadStartingEventHandler, [shared](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          LPWSTR raw = nullptr;
          args->get_ResultFilePath(&raw);
          const std::wstring suggested = raw != nullptr ? std::wstring(raw) : std::wstring();
          if (raw != nullptr) CoTaskMemFree(raw);
          const HRESULT handled = args->put_Handled(TRUE);
          // No modal dialog inside the event: the handler takes the event's deferral and returns;
          // the choice completes it later (ICoreWebView2DownloadStartingEventArgs::GetDeferral).
          Com<ICoreWebView2Deferral> deferral;
          if (!shared->choose_download_path || FAILED(args->GetDeferral(deferral.put())) || !deferral) {
            args->put_Cancel(TRUE);
            return handled;
          }
          shared->choose_download_path(suggested, held_download(args, deferral.p));
          return handled;
        });
    hr = keep(view4->add_DownloadStarting(handler, &token), token);
    handler->Release();
    if (FAILED(hr)) return hr;
  }

  Com<ICoreWebView2_11> view11;
  if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(view11.put())))) {
    auto* handler = new Callback<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2ContextMenuRequestedEventArgs*>(
        IID_ICoreWebView2ContextMenuRequestedEventHandler,
        [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) { return filter_menu(args); });
    hr = keep(view11->add_ContextMenuRequested(handler, &token), token);
    handler->Release();
    if (FAILED(hr)) return hr;
  } else {
    // A runtime too old to filter the menu gets none.
    settings->put_AreDefaultContextMenusEnabled(FALSE);
  }

  const std::wstring script = page_script(options.window_label, options.no_web_fonts);
  return view->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
}

HRESULT navigate_to(ICoreWebView2* view, const std::string& relative_url) {
  std::string path = relative_url;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  const std::wstring uri = widen(std::string(kWebOrigin) + "/" + path);
  return view->Navigate(uri.c_str());
}

HRESULT set_external_drop(ICoreWebView2Controller* controller, bool allowed) {
  Com<ICoreWebView2Controller4> controller4;
  if (FAILED(controller->QueryInterface(IID_ICoreWebView2Controller4, reinterpret_cast<void**>(controller4.put()))) ||
      !controller4) {
    return E_NOINTERFACE;
  }
  return controller4->put_AllowExternalDrop(allowed ? TRUE : FALSE);
}

HRESULT set_zoom(ICoreWebView2Controller* controller, double factor) {
  if (!std::isfinite(factor) || factor <= 0 || factor > 10) return E_INVALIDARG;
  return controller->put_ZoomFactor(factor);
}

HRESULT run_script(ICoreWebView2* view, const std::string& script) {
  const std::wstring text = widen(script);
  return view->ExecuteScript(text.c_str(), nullptr);
}

}  // namespace corvane::platform::win
