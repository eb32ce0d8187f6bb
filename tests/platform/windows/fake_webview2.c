/* The fake of the WebView2 SDK's objects (see fake_webview2.h). */
#include "fake_webview2.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define UNUSED(x) (void)(x)

/* ---- Shared IUnknown of every fake: fixed objects, reference counts only counted ---- */

typedef struct Base {
  const void* vtbl;
  LONG refs;
} Base;

static ULONG STDMETHODCALLTYPE add_ref(void* self) { return (ULONG)InterlockedIncrement(&((Base*)self)->refs); }
static ULONG STDMETHODCALLTYPE release(void* self) { return (ULONG)InterlockedDecrement(&((Base*)self)->refs); }
static HRESULT STDMETHODCALLTYPE query_self(void* self, REFIID riid, void** out) {
  UNUSED(riid);
  *out = self;
  add_ref(self);
  return S_OK;
}
#define IUNKNOWN_OF(type)                                                                  \
  .QueryInterface = (HRESULT(STDMETHODCALLTYPE*)(type*, REFIID, void**))query_self,       \
  .AddRef = (ULONG(STDMETHODCALLTYPE*)(type*))add_ref, .Release = (ULONG(STDMETHODCALLTYPE*)(type*))release

static LPWSTR co_string(const wchar_t* text) {
  size_t n = wcslen(text) + 1;
  LPWSTR out = (LPWSTR)CoTaskMemAlloc(n * sizeof(wchar_t));
  memcpy(out, text, n * sizeof(wchar_t));
  return out;
}

static void copy_text(wchar_t* to, size_t size, const wchar_t* from) {
  wcsncpy(to, from != NULL ? from : L"", size - 1);
  to[size - 1] = 0;
}

/* ---- Settings: every put_ is recorded by name ---- */

enum { S_STATUS, S_ZOOM, S_DEVTOOLS, S_MENUS, S_MESSAGES, S_SCRIPT, S_HOSTOBJECTS, S_ACCELERATORS, S_PINCH, S_COUNT };
static const char* const kSettingNames[S_COUNT] = {"IsStatusBarEnabled", "IsZoomControlEnabled", "AreDevToolsEnabled",
                                                   "AreDefaultContextMenusEnabled", "IsWebMessageEnabled", "IsScriptEnabled",
                                                   "AreHostObjectsAllowed", "AreBrowserAcceleratorKeysEnabled", "IsPinchZoomEnabled"};

typedef struct FakeSettings {
  Base base;
  int values[S_COUNT];
} FakeSettings;

#define SETTING(fn, index)                                                        \
  static HRESULT STDMETHODCALLTYPE fn(ICoreWebView2Settings5* self, BOOL value) { \
    ((FakeSettings*)self)->values[index] = value ? 1 : 0;                         \
    return S_OK;                                                                  \
  }
SETTING(put_status, S_STATUS)
SETTING(put_zoom_control, S_ZOOM)
SETTING(put_devtools, S_DEVTOOLS)
SETTING(put_menus, S_MENUS)
SETTING(put_messages, S_MESSAGES)
SETTING(put_script, S_SCRIPT)
SETTING(put_host_objects, S_HOSTOBJECTS)
SETTING(put_accelerators, S_ACCELERATORS)
SETTING(put_pinch, S_PINCH)

static const ICoreWebView2Settings5Vtbl kSettingsVtbl = {
    IUNKNOWN_OF(ICoreWebView2Settings5),
    .put_IsStatusBarEnabled = put_status,
    .put_IsZoomControlEnabled = put_zoom_control,
    .put_AreDevToolsEnabled = put_devtools,
    .put_AreDefaultContextMenusEnabled = put_menus,
    .put_IsWebMessageEnabled = put_messages,
    .put_IsScriptEnabled = put_script,
    .put_AreHostObjectsAllowed = put_host_objects,
    .put_AreBrowserAcceleratorKeysEnabled = put_accelerators,
    .put_IsPinchZoomEnabled = put_pinch,
};

/* ---- Web resource response and environment ---- */

typedef struct FakeResponse {
  Base base;
  IStream* content;
  int status;
  wchar_t headers[1024];
} FakeResponse;

static const ICoreWebView2WebResourceResponseVtbl kResponseVtbl = {IUNKNOWN_OF(ICoreWebView2WebResourceResponse)};

typedef struct FakeEnvironment {
  Base base;
  ICoreWebView2Controller* controller;
  HRESULT controller_result;
  HWND parent;
  int lacks_environment5;
  ICoreWebView2BrowserProcessExitedEventHandler* on_exited;
} FakeEnvironment;

static HRESULT STDMETHODCALLTYPE create_controller(ICoreWebView2Environment* self, HWND parent,
                                                   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  FakeEnvironment* e = (FakeEnvironment*)self;
  e->parent = parent;
  /* As the runtime does: the answer comes through the handler, the call itself succeeds. */
  return handler->lpVtbl->Invoke(handler, e->controller_result, SUCCEEDED(e->controller_result) ? e->controller : NULL);
}

static HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment* self, IStream* content, int status,
                                                 LPCWSTR reason, LPCWSTR headers, ICoreWebView2WebResourceResponse** out) {
  UNUSED(self);
  UNUSED(reason);
  FakeResponse* r = (FakeResponse*)calloc(1, sizeof *r);
  r->base.vtbl = &kResponseVtbl;
  r->base.refs = 1;
  r->content = content;
  if (content != NULL) content->lpVtbl->AddRef(content);
  r->status = status;
  copy_text(r->headers, 1024, headers);
  *out = (ICoreWebView2WebResourceResponse*)r;
  return S_OK;
}

/* A runtime older than ICoreWebView2Environment5 answers none of the later environment forms. */
static HRESULT STDMETHODCALLTYPE environment_query(ICoreWebView2Environment5* self, REFIID riid, void** out) {
  FakeEnvironment* e = (FakeEnvironment*)self;
  if (e->lacks_environment5 && (IsEqualIID(riid, &IID_ICoreWebView2Environment2) || IsEqualIID(riid, &IID_ICoreWebView2Environment3) ||
                                IsEqualIID(riid, &IID_ICoreWebView2Environment4) || IsEqualIID(riid, &IID_ICoreWebView2Environment5))) {
    *out = NULL;
    return E_NOINTERFACE;
  }
  return query_self(self, riid, out);
}

static HRESULT STDMETHODCALLTYPE add_exited(ICoreWebView2Environment5* self, ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                            EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  ((FakeEnvironment*)self)->on_exited = handler;
  token->value = (INT64)(size_t)handler;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE remove_exited(ICoreWebView2Environment5* self, EventRegistrationToken token) {
  FakeEnvironment* e = (FakeEnvironment*)self;
  if (e->on_exited == NULL || token.value != (INT64)(size_t)e->on_exited) return E_INVALIDARG;
  e->on_exited = NULL;
  return S_OK;
}

static const ICoreWebView2Environment5Vtbl kEnvironmentVtbl = {
    .QueryInterface = environment_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE*)(ICoreWebView2Environment5*))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE*)(ICoreWebView2Environment5*))release,
    .CreateWebResourceResponse = (HRESULT(STDMETHODCALLTYPE*)(ICoreWebView2Environment5*, IStream*, int, LPCWSTR, LPCWSTR,
                                                              ICoreWebView2WebResourceResponse**))create_response,
    .CreateCoreWebView2Controller = (HRESULT(STDMETHODCALLTYPE*)(ICoreWebView2Environment5*, HWND,
                                                                 ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*))create_controller,
    .add_BrowserProcessExited = add_exited,
    .remove_BrowserProcessExited = remove_exited};

/* ---- Controller ---- */

typedef struct FakeController {
  Base base;
  int closes;
  double zoom;
  RECT bounds;
  int visible;
  int external_drop; /* -1: never put */
  int lacks_controller4;
  int focus_moves;
  int focus_reason;
  int position_notices;
  ICoreWebView2* view;
} FakeController;

/* A runtime older than ICoreWebView2Controller4 answers none of the later controller forms. */
static HRESULT STDMETHODCALLTYPE controller_query(ICoreWebView2Controller4* self, REFIID riid, void** out) {
  FakeController* c = (FakeController*)self;
  if (c->lacks_controller4 && (IsEqualIID(riid, &IID_ICoreWebView2Controller2) || IsEqualIID(riid, &IID_ICoreWebView2Controller3) ||
                               IsEqualIID(riid, &IID_ICoreWebView2Controller4))) {
    *out = NULL;
    return E_NOINTERFACE;
  }
  return query_self(self, riid, out);
}

static HRESULT STDMETHODCALLTYPE put_external_drop(ICoreWebView2Controller4* self, BOOL value) {
  ((FakeController*)self)->external_drop = value ? 1 : 0;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE get_external_drop(ICoreWebView2Controller4* self, BOOL* value) {
  *value = ((FakeController*)self)->external_drop != 0;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE put_bounds(ICoreWebView2Controller4* self, RECT bounds) {
  ((FakeController*)self)->bounds = bounds;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE put_visible(ICoreWebView2Controller4* self, BOOL value) {
  ((FakeController*)self)->visible = value ? 1 : 0;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE get_view(ICoreWebView2Controller4* self, ICoreWebView2** out) {
  *out = ((FakeController*)self)->view;
  add_ref(*out);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE put_zoom_factor(ICoreWebView2Controller4* self, double value) {
  ((FakeController*)self)->zoom = value;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE move_focus(ICoreWebView2Controller4* self, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  ((FakeController*)self)->focus_moves++;
  ((FakeController*)self)->focus_reason = (int)reason;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE position_changed(ICoreWebView2Controller4* self) {
  ((FakeController*)self)->position_notices++;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE close_controller(ICoreWebView2Controller4* self) {
  ((FakeController*)self)->closes++;
  return S_OK;
}

static const ICoreWebView2Controller4Vtbl kControllerVtbl = {
    .QueryInterface = controller_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE*)(ICoreWebView2Controller4*))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE*)(ICoreWebView2Controller4*))release,
    .put_ZoomFactor = put_zoom_factor,
    .put_Bounds = put_bounds,
    .put_IsVisible = put_visible,
    .Close = close_controller,
    .MoveFocus = move_focus,
    .NotifyParentWindowPositionChanged = position_changed,
    .get_CoreWebView2 = get_view,
    .get_AllowExternalDrop = get_external_drop,
    .put_AllowExternalDrop = put_external_drop};

/* ---- A frame of the page: it keeps the handler of its messages ---- */

typedef struct FakeFrame {
  Base base;
  ICoreWebView2FrameWebMessageReceivedEventHandler* on_message;
} FakeFrame;

static HRESULT STDMETHODCALLTYPE add_frame_message(ICoreWebView2Frame2* self,
                                                   ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) {
  handler->lpVtbl->AddRef(handler);
  ((FakeFrame*)self)->on_message = handler;
  token->value = (INT64)(size_t)handler;
  return S_OK;
}

static const ICoreWebView2Frame2Vtbl kFrameVtbl = {IUNKNOWN_OF(ICoreWebView2Frame2),
                                                   .add_WebMessageReceived = add_frame_message};

/* ---- The view ---- */

struct FakeView {
  Base base;
  FakeSettings settings;
  FakeEnvironment environment;
  FakeController controller;
  wchar_t filter[256];
  int filter_context;
  wchar_t navigated[512];
  wchar_t* executed;
  wchar_t* document_script;
  wchar_t* html;
  int reloads;
  ICoreWebView2WebResourceRequestedEventHandler* on_resource;
  ICoreWebView2NavigationStartingEventHandler* on_navigation;
  ICoreWebView2NavigationStartingEventHandler* on_frame_navigation;
  ICoreWebView2NewWindowRequestedEventHandler* on_new_window;
  ICoreWebView2WebMessageReceivedEventHandler* on_message;
  ICoreWebView2ProcessFailedEventHandler* on_process_failed;
  ICoreWebView2DownloadStartingEventHandler* on_download;
  ICoreWebView2ContextMenuRequestedEventHandler* on_context_menu;
  ICoreWebView2FrameCreatedEventHandler* on_frame_created;
  FakeFrame frame;
  struct DownloadArgs* download; /* the last download fired, kept for its deferral */
};

#define VIEW(self) ((FakeView*)(self))
#define KEEP_HANDLER(field, type)                                                                        \
  static HRESULT STDMETHODCALLTYPE add_##field(ICoreWebView2_11* self, type* handler, EventRegistrationToken* token) { \
    handler->lpVtbl->AddRef(handler);                                                                    \
    VIEW(self)->field = handler;                                                                         \
    token->value = (INT64)(size_t)handler;                                                               \
    return S_OK;                                                                                         \
  }
KEEP_HANDLER(on_resource, ICoreWebView2WebResourceRequestedEventHandler)
KEEP_HANDLER(on_navigation, ICoreWebView2NavigationStartingEventHandler)
KEEP_HANDLER(on_frame_navigation, ICoreWebView2NavigationStartingEventHandler)
KEEP_HANDLER(on_new_window, ICoreWebView2NewWindowRequestedEventHandler)
KEEP_HANDLER(on_message, ICoreWebView2WebMessageReceivedEventHandler)
KEEP_HANDLER(on_process_failed, ICoreWebView2ProcessFailedEventHandler)
KEEP_HANDLER(on_download, ICoreWebView2DownloadStartingEventHandler)
KEEP_HANDLER(on_context_menu, ICoreWebView2ContextMenuRequestedEventHandler)
KEEP_HANDLER(on_frame_created, ICoreWebView2FrameCreatedEventHandler)

static HRESULT STDMETHODCALLTYPE get_settings(ICoreWebView2_11* self, ICoreWebView2Settings** out) {
  *out = (ICoreWebView2Settings*)&VIEW(self)->settings;
  add_ref(*out);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE add_filter(ICoreWebView2_11* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  copy_text(VIEW(self)->filter, 256, uri);
  VIEW(self)->filter_context = (int)context;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE navigate(ICoreWebView2_11* self, LPCWSTR uri) {
  copy_text(VIEW(self)->navigated, 512, uri);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE navigate_to_string(ICoreWebView2_11* self, LPCWSTR html) {
  free(VIEW(self)->html);
  VIEW(self)->html = _wcsdup(html);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE reload(ICoreWebView2_11* self) {
  VIEW(self)->reloads++;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE execute_script(ICoreWebView2_11* self, LPCWSTR script,
                                                ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  UNUSED(handler);
  free(VIEW(self)->executed);
  VIEW(self)->executed = _wcsdup(script);
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE add_document_script(ICoreWebView2_11* self, LPCWSTR script,
                                                     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  UNUSED(handler);
  free(VIEW(self)->document_script);
  VIEW(self)->document_script = _wcsdup(script);
  return S_OK;
}

static const ICoreWebView2_11Vtbl kViewVtbl = {
    IUNKNOWN_OF(ICoreWebView2_11),
    .get_Settings = get_settings,
    .AddWebResourceRequestedFilter = add_filter,
    .add_WebResourceRequested = add_on_resource,
    .add_NavigationStarting = add_on_navigation,
    .add_FrameNavigationStarting = add_on_frame_navigation,
    .add_NewWindowRequested = add_on_new_window,
    .add_WebMessageReceived = add_on_message,
    .add_ProcessFailed = add_on_process_failed,
    .add_DownloadStarting = add_on_download,
    .add_ContextMenuRequested = add_on_context_menu,
    .add_FrameCreated = add_on_frame_created,
    .Navigate = navigate,
    .NavigateToString = navigate_to_string,
    .Reload = reload,
    .ExecuteScript = execute_script,
    .AddScriptToExecuteOnDocumentCreated = add_document_script,
};

FakeView* fake_view_new(void) {
  FakeView* f = (FakeView*)calloc(1, sizeof *f);
  f->base.vtbl = &kViewVtbl;
  f->base.refs = 1;
  f->settings.base.vtbl = &kSettingsVtbl;
  for (int i = 0; i < S_COUNT; ++i) f->settings.values[i] = -1;
  f->environment.base.vtbl = &kEnvironmentVtbl;
  f->controller.base.vtbl = &kControllerVtbl;
  f->controller.zoom = 1.0;
  f->controller.external_drop = -1;
  f->controller.view = (ICoreWebView2*)f;
  f->environment.controller = (ICoreWebView2Controller*)&f->controller;
  f->environment.controller_result = S_OK;
  f->frame.base.vtbl = &kFrameVtbl;
  f->frame.base.refs = 1;
  return f;
}

ICoreWebView2* fake_view(FakeView* f) { return (ICoreWebView2*)f; }
ICoreWebView2Environment* fake_environment(FakeView* f) { return (ICoreWebView2Environment*)&f->environment; }
ICoreWebView2Controller* fake_controller(FakeView* f) { return (ICoreWebView2Controller*)&f->controller; }
const wchar_t* fake_resource_filter(FakeView* f) { return f->filter; }
int fake_resource_filter_context(FakeView* f) { return f->filter_context; }
const wchar_t* fake_navigated(FakeView* f) { return f->navigated; }
void fake_clear_navigated(FakeView* f) { f->navigated[0] = 0; }
const wchar_t* fake_executed_script(FakeView* f) { return f->executed != NULL ? f->executed : L""; }
const wchar_t* fake_document_script(FakeView* f) { return f->document_script != NULL ? f->document_script : L""; }
int fake_reloads(FakeView* f) { return f->reloads; }
const wchar_t* fake_shown_html(FakeView* f) { return f->html != NULL ? f->html : L""; }
double fake_zoom(FakeView* f) { return f->controller.zoom; }
RECT fake_bounds(FakeView* f) { return f->controller.bounds; }
int fake_visible(FakeView* f) { return f->controller.visible; }
int fake_controller_closes(FakeView* f) { return f->controller.closes; }
HWND fake_controller_parent(FakeView* f) { return f->environment.parent; }
void fake_fail_controller(FakeView* f, HRESULT result) { f->environment.controller_result = result; }
int fake_focus_moves(FakeView* f) { return f->controller.focus_moves; }
int fake_focus_reason(FakeView* f) { return f->controller.focus_reason; }
int fake_position_notices(FakeView* f) { return f->controller.position_notices; }
void fake_lack_environment5(FakeView* f) { f->environment.lacks_environment5 = 1; }
int fake_watches_browser_exit(FakeView* f) { return f->environment.on_exited != NULL; }

typedef struct ExitedArgs {
  Base base;
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind;
} ExitedArgs;
static HRESULT STDMETHODCALLTYPE exited_kind(ICoreWebView2BrowserProcessExitedEventArgs* self,
                                             COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* out) {
  *out = ((ExitedArgs*)self)->kind;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE exited_pid(ICoreWebView2BrowserProcessExitedEventArgs* self, UINT32* out) {
  UNUSED(self);
  *out = 4242;
  return S_OK;
}
static const ICoreWebView2BrowserProcessExitedEventArgsVtbl kExitedArgsVtbl = {
    IUNKNOWN_OF(ICoreWebView2BrowserProcessExitedEventArgs), .get_BrowserProcessExitKind = exited_kind,
    .get_BrowserProcessId = exited_pid};

HRESULT fake_fire_browser_exited(FakeView* f, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
  ICoreWebView2BrowserProcessExitedEventHandler* h = f->environment.on_exited;
  if (h == NULL) return E_FAIL;
  ExitedArgs args = {{&kExitedArgsVtbl, 1}, kind};
  return h->lpVtbl->Invoke(h, fake_environment(f), (ICoreWebView2BrowserProcessExitedEventArgs*)&args);
}
int fake_external_drop(FakeView* f) { return f->controller.external_drop; }
void fake_lack_controller4(FakeView* f) { f->controller.lacks_controller4 = 1; }
int fake_setting(FakeView* f, const char* name) {
  for (int i = 0; i < S_COUNT; ++i) {
    if (strcmp(kSettingNames[i], name) == 0) return f->settings.values[i];
  }
  return -2;
}

/* ---- Event arguments ---- */

/* The objects a message carries beside it: files (with a path) and objects that are no file. */
enum { kMaxObjects = 16 };
typedef struct FakeObject {
  Base base;
  const wchar_t* path; /* NULL: not a file */
} FakeObject;

static HRESULT STDMETHODCALLTYPE object_query(ICoreWebView2File* self, REFIID riid, void** out) {
  FakeObject* o = (FakeObject*)self;
  if (IsEqualIID(riid, &IID_IUnknown) || (o->path != NULL && IsEqualIID(riid, &IID_ICoreWebView2File))) {
    *out = self;
    add_ref(self);
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}
static HRESULT STDMETHODCALLTYPE file_path(ICoreWebView2File* self, LPWSTR* out) {
  *out = co_string(((FakeObject*)self)->path);
  return S_OK;
}
static const ICoreWebView2FileVtbl kObjectVtbl = {.QueryInterface = object_query,
                                                 .AddRef = (ULONG(STDMETHODCALLTYPE*)(ICoreWebView2File*))add_ref,
                                                 .Release = (ULONG(STDMETHODCALLTYPE*)(ICoreWebView2File*))release,
                                                 .get_Path = file_path};

typedef struct FakeObjects {
  Base base;
  FakeObject items[kMaxObjects];
  UINT32 count;
} FakeObjects;

static HRESULT STDMETHODCALLTYPE objects_count(ICoreWebView2ObjectCollectionView* self, UINT32* out) {
  *out = ((FakeObjects*)self)->count;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE objects_at(ICoreWebView2ObjectCollectionView* self, UINT32 i, IUnknown** out) {
  FakeObjects* o = (FakeObjects*)self;
  if (i >= o->count) return E_INVALIDARG;
  *out = (IUnknown*)&o->items[i];
  add_ref(*out);
  return S_OK;
}
static const ICoreWebView2ObjectCollectionViewVtbl kObjectsVtbl = {IUNKNOWN_OF(ICoreWebView2ObjectCollectionView),
                                                                  .get_Count = objects_count, .GetValueAtIndex = objects_at};

typedef struct MessageArgs {
  Base base;
  const wchar_t* source;
  const wchar_t* json;
  FakeObjects* objects; /* NULL: a runtime older than ICoreWebView2WebMessageReceivedEventArgs2 */
} MessageArgs;

static HRESULT STDMETHODCALLTYPE message_query(ICoreWebView2WebMessageReceivedEventArgs2* self, REFIID riid, void** out) {
  if (((MessageArgs*)self)->objects == NULL && IsEqualIID(riid, &IID_ICoreWebView2WebMessageReceivedEventArgs2)) {
    *out = NULL;
    return E_NOINTERFACE;
  }
  return query_self(self, riid, out);
}
static HRESULT STDMETHODCALLTYPE message_source(ICoreWebView2WebMessageReceivedEventArgs2* self, LPWSTR* out) {
  *out = co_string(((MessageArgs*)self)->source);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE message_json(ICoreWebView2WebMessageReceivedEventArgs2* self, LPWSTR* out) {
  *out = co_string(((MessageArgs*)self)->json);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE message_objects(ICoreWebView2WebMessageReceivedEventArgs2* self,
                                                 ICoreWebView2ObjectCollectionView** out) {
  *out = (ICoreWebView2ObjectCollectionView*)((MessageArgs*)self)->objects;
  if (*out == NULL) return E_NOINTERFACE;
  add_ref(*out);
  return S_OK;
}
static const ICoreWebView2WebMessageReceivedEventArgs2Vtbl kMessageArgsVtbl = {
    .QueryInterface = message_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE*)(ICoreWebView2WebMessageReceivedEventArgs2*))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE*)(ICoreWebView2WebMessageReceivedEventArgs2*))release,
    .get_Source = message_source,
    .get_WebMessageAsJson = message_json,
    .get_AdditionalObjects = message_objects};

typedef struct FrameCreatedArgs {
  Base base;
  FakeFrame* frame;
} FrameCreatedArgs;

static HRESULT STDMETHODCALLTYPE created_frame(ICoreWebView2FrameCreatedEventArgs* self, ICoreWebView2Frame** out) {
  *out = (ICoreWebView2Frame*)((FrameCreatedArgs*)self)->frame;
  add_ref(*out);
  return S_OK;
}
static const ICoreWebView2FrameCreatedEventArgsVtbl kFrameCreatedArgsVtbl = {
    IUNKNOWN_OF(ICoreWebView2FrameCreatedEventArgs), .get_Frame = created_frame};

HRESULT fake_fire_message_with_files(FakeView* f, int frame, const wchar_t* source, const wchar_t* json,
                                     const wchar_t* const* paths, int count) {
  if (count > kMaxObjects) return E_INVALIDARG;
  FakeObjects objects = {{&kObjectsVtbl, 1}, {{{0}}}, 0};
  for (int i = 0; i < count; ++i) objects.items[objects.count++] = (FakeObject){{&kObjectVtbl, 1}, paths[i]};
  MessageArgs args = {{&kMessageArgsVtbl, 1}, source, json, count >= 0 ? &objects : NULL};
  if (!frame) {
    if (f->on_message == NULL) return E_FAIL;
    return f->on_message->lpVtbl->Invoke(f->on_message, fake_view(f), (ICoreWebView2WebMessageReceivedEventArgs*)&args);
  }
  if (f->on_frame_created == NULL) return E_FAIL;
  if (f->frame.on_message == NULL) {
    FrameCreatedArgs created = {{&kFrameCreatedArgsVtbl, 1}, &f->frame};
    HRESULT hr = f->on_frame_created->lpVtbl->Invoke(f->on_frame_created, fake_view(f),
                                                     (ICoreWebView2FrameCreatedEventArgs*)&created);
    if (FAILED(hr)) return hr;
  }
  if (f->frame.on_message == NULL) return E_NOINTERFACE;
  return f->frame.on_message->lpVtbl->Invoke(f->frame.on_message, (ICoreWebView2Frame*)&f->frame,
                                             (ICoreWebView2WebMessageReceivedEventArgs*)&args);
}

HRESULT fake_fire_message(FakeView* f, const wchar_t* source, const wchar_t* json) {
  return fake_fire_message_with_files(f, 0, source, json, NULL, 0);
}

HRESULT fake_fire_frame_message(FakeView* f, const wchar_t* source, const wchar_t* json) {
  return fake_fire_message_with_files(f, 1, source, json, NULL, 0);
}

typedef struct NavigationArgs {
  Base base;
  const wchar_t* uri;
  BOOL user;
  BOOL cancel;
} NavigationArgs;

static HRESULT STDMETHODCALLTYPE navigation_uri(ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) {
  *out = co_string(((NavigationArgs*)self)->uri);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE navigation_user(ICoreWebView2NavigationStartingEventArgs* self, BOOL* out) {
  *out = ((NavigationArgs*)self)->user;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE navigation_cancel(ICoreWebView2NavigationStartingEventArgs* self, BOOL value) {
  ((NavigationArgs*)self)->cancel = value;
  return S_OK;
}
static const ICoreWebView2NavigationStartingEventArgsVtbl kNavigationArgsVtbl = {
    IUNKNOWN_OF(ICoreWebView2NavigationStartingEventArgs), .get_Uri = navigation_uri,
    .get_IsUserInitiated = navigation_user, .put_Cancel = navigation_cancel};

HRESULT fake_fire_navigation(FakeView* f, int frame, const wchar_t* uri, BOOL user_initiated, BOOL* cancelled) {
  ICoreWebView2NavigationStartingEventHandler* h = frame ? f->on_frame_navigation : f->on_navigation;
  if (h == NULL) return E_FAIL;
  NavigationArgs args = {{&kNavigationArgsVtbl, 1}, uri, user_initiated, FALSE};
  HRESULT hr = h->lpVtbl->Invoke(h, fake_view(f), (ICoreWebView2NavigationStartingEventArgs*)&args);
  *cancelled = args.cancel;
  return hr;
}

typedef struct NewWindowArgs {
  Base base;
  const wchar_t* uri;
  BOOL handled;
} NewWindowArgs;

static HRESULT STDMETHODCALLTYPE new_window_uri(ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* out) {
  *out = co_string(((NewWindowArgs*)self)->uri);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE new_window_handled(ICoreWebView2NewWindowRequestedEventArgs* self, BOOL value) {
  ((NewWindowArgs*)self)->handled = value;
  return S_OK;
}
static const ICoreWebView2NewWindowRequestedEventArgsVtbl kNewWindowArgsVtbl = {
    IUNKNOWN_OF(ICoreWebView2NewWindowRequestedEventArgs), .get_Uri = new_window_uri, .put_Handled = new_window_handled};

HRESULT fake_fire_new_window(FakeView* f, const wchar_t* uri, BOOL* handled) {
  if (f->on_new_window == NULL) return E_FAIL;
  NewWindowArgs args = {{&kNewWindowArgsVtbl, 1}, uri, FALSE};
  HRESULT hr = f->on_new_window->lpVtbl->Invoke(f->on_new_window, fake_view(f), (ICoreWebView2NewWindowRequestedEventArgs*)&args);
  *handled = args.handled;
  return hr;
}

typedef struct Request {
  Base base;
  const wchar_t* uri;
} Request;

static HRESULT STDMETHODCALLTYPE request_uri(ICoreWebView2WebResourceRequest* self, LPWSTR* out) {
  *out = co_string(((Request*)self)->uri);
  return S_OK;
}
static const ICoreWebView2WebResourceRequestVtbl kRequestVtbl = {IUNKNOWN_OF(ICoreWebView2WebResourceRequest),
                                                                 .get_Uri = request_uri};

typedef struct ResourceArgs {
  Base base;
  Request* request;
  FakeResponse* response;
} ResourceArgs;

static HRESULT STDMETHODCALLTYPE resource_request(ICoreWebView2WebResourceRequestedEventArgs* self,
                                                  ICoreWebView2WebResourceRequest** out) {
  *out = (ICoreWebView2WebResourceRequest*)((ResourceArgs*)self)->request;
  add_ref(*out);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE resource_response(ICoreWebView2WebResourceRequestedEventArgs* self,
                                                   ICoreWebView2WebResourceResponse* response) {
  add_ref(response);
  ((ResourceArgs*)self)->response = (FakeResponse*)response;
  return S_OK;
}
static const ICoreWebView2WebResourceRequestedEventArgsVtbl kResourceArgsVtbl = {
    IUNKNOWN_OF(ICoreWebView2WebResourceRequestedEventArgs), .get_Request = resource_request,
    .put_Response = resource_response};

HRESULT fake_fire_resource(FakeView* f, const wchar_t* uri, int* status, wchar_t* headers, int headers_size, char* body,
                           int body_size, int* body_length) {
  if (f->on_resource == NULL) return E_FAIL;
  Request request = {{&kRequestVtbl, 1}, uri};
  ResourceArgs args = {{&kResourceArgsVtbl, 1}, &request, NULL};
  HRESULT hr = f->on_resource->lpVtbl->Invoke(f->on_resource, fake_view(f), (ICoreWebView2WebResourceRequestedEventArgs*)&args);
  *status = 0;
  *body_length = 0;
  headers[0] = 0;
  if (args.response != NULL) {
    *status = args.response->status;
    copy_text(headers, (size_t)headers_size, args.response->headers);
    if (args.response->content != NULL) {
      IStream* s = args.response->content;
      LARGE_INTEGER zero = {0};
      s->lpVtbl->Seek(s, zero, STREAM_SEEK_SET, NULL);
      ULONG got = 0;
      s->lpVtbl->Read(s, body, (ULONG)body_size, &got);
      *body_length = (int)got;
    }
  }
  return hr;
}

typedef struct FailedArgs {
  Base base;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
} FailedArgs;

static HRESULT STDMETHODCALLTYPE failed_kind(ICoreWebView2ProcessFailedEventArgs* self, COREWEBVIEW2_PROCESS_FAILED_KIND* out) {
  *out = ((FailedArgs*)self)->kind;
  return S_OK;
}
static const ICoreWebView2ProcessFailedEventArgsVtbl kFailedArgsVtbl = {IUNKNOWN_OF(ICoreWebView2ProcessFailedEventArgs),
                                                                        .get_ProcessFailedKind = failed_kind};

HRESULT fake_fire_process_failed(FakeView* f, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (f->on_process_failed == NULL) return E_FAIL;
  FailedArgs args = {{&kFailedArgsVtbl, 1}, kind};
  return f->on_process_failed->lpVtbl->Invoke(f->on_process_failed, fake_view(f), (ICoreWebView2ProcessFailedEventArgs*)&args);
}

/* ---- Context menu ---- */

typedef struct MenuItem {
  Base base;
  const wchar_t* name;
} MenuItem;

static HRESULT STDMETHODCALLTYPE item_name(ICoreWebView2ContextMenuItem* self, LPWSTR* out) {
  *out = co_string(((MenuItem*)self)->name);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE item_kind(ICoreWebView2ContextMenuItem* self, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* out) {
  const wchar_t* name = ((MenuItem*)self)->name;
  *out = wcscmp(name, L"|") == 0   ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
         : wcscmp(name, L">") == 0 ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU
                                   : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  return S_OK;
}
static const ICoreWebView2ContextMenuItemVtbl kItemVtbl = {IUNKNOWN_OF(ICoreWebView2ContextMenuItem), .get_Name = item_name,
                                                           .get_Kind = item_kind};

enum { kMaxItems = 32 };
typedef struct MenuItems {
  Base base;
  MenuItem items[kMaxItems];
  UINT32 count;
} MenuItems;

static HRESULT STDMETHODCALLTYPE items_count(ICoreWebView2ContextMenuItemCollection* self, UINT32* out) {
  *out = ((MenuItems*)self)->count;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE items_at(ICoreWebView2ContextMenuItemCollection* self, UINT32 i, ICoreWebView2ContextMenuItem** out) {
  MenuItems* m = (MenuItems*)self;
  if (i >= m->count) return E_INVALIDARG;
  *out = (ICoreWebView2ContextMenuItem*)&m->items[i];
  add_ref(*out);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE items_remove(ICoreWebView2ContextMenuItemCollection* self, UINT32 i) {
  MenuItems* m = (MenuItems*)self;
  if (i >= m->count) return E_INVALIDARG;
  memmove(&m->items[i], &m->items[i + 1], (m->count - i - 1) * sizeof(MenuItem));
  m->count--;
  return S_OK;
}
static const ICoreWebView2ContextMenuItemCollectionVtbl kItemsVtbl = {
    IUNKNOWN_OF(ICoreWebView2ContextMenuItemCollection), .get_Count = items_count, .GetValueAtIndex = items_at,
    .RemoveValueAtIndex = items_remove};

typedef struct MenuTarget {
  Base base;
  BOOL editable;
  BOOL selection;
} MenuTarget;

static HRESULT STDMETHODCALLTYPE target_editable(ICoreWebView2ContextMenuTarget* self, BOOL* out) {
  *out = ((MenuTarget*)self)->editable;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE target_selection(ICoreWebView2ContextMenuTarget* self, BOOL* out) {
  *out = ((MenuTarget*)self)->selection;
  return S_OK;
}
static const ICoreWebView2ContextMenuTargetVtbl kTargetVtbl = {IUNKNOWN_OF(ICoreWebView2ContextMenuTarget),
                                                               .get_IsEditable = target_editable,
                                                               .get_HasSelection = target_selection};

typedef struct MenuArgs {
  Base base;
  MenuItems* items;
  MenuTarget* target;
  BOOL handled;
} MenuArgs;

static HRESULT STDMETHODCALLTYPE menu_items(ICoreWebView2ContextMenuRequestedEventArgs* self,
                                            ICoreWebView2ContextMenuItemCollection** out) {
  *out = (ICoreWebView2ContextMenuItemCollection*)((MenuArgs*)self)->items;
  add_ref(*out);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE menu_target(ICoreWebView2ContextMenuRequestedEventArgs* self, ICoreWebView2ContextMenuTarget** out) {
  *out = (ICoreWebView2ContextMenuTarget*)((MenuArgs*)self)->target;
  add_ref(*out);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE menu_handled(ICoreWebView2ContextMenuRequestedEventArgs* self, BOOL value) {
  ((MenuArgs*)self)->handled = value;
  return S_OK;
}
static const ICoreWebView2ContextMenuRequestedEventArgsVtbl kMenuArgsVtbl = {
    IUNKNOWN_OF(ICoreWebView2ContextMenuRequestedEventArgs), .get_MenuItems = menu_items,
    .get_ContextMenuTarget = menu_target, .put_Handled = menu_handled};

HRESULT fake_fire_context_menu(FakeView* f, const wchar_t* const* names, int count, BOOL editable, BOOL selection,
                               wchar_t* left, int left_size, BOOL* handled) {
  if (f->on_context_menu == NULL || count > kMaxItems) return E_FAIL;
  MenuItems items = {{&kItemsVtbl, 1}, {{{0}}}, (UINT32)count};
  for (int i = 0; i < count; ++i) items.items[i] = (MenuItem){{&kItemVtbl, 1}, names[i]};
  MenuTarget target = {{&kTargetVtbl, 1}, editable, selection};
  MenuArgs args = {{&kMenuArgsVtbl, 1}, &items, &target, FALSE};
  HRESULT hr = f->on_context_menu->lpVtbl->Invoke(f->on_context_menu, fake_view(f),
                                                  (ICoreWebView2ContextMenuRequestedEventArgs*)&args);
  left[0] = 0;
  for (UINT32 i = 0; i < items.count; ++i) {
    if (i > 0) wcsncat(left, L",", (size_t)left_size - wcslen(left) - 1);
    wcsncat(left, items.items[i].name, (size_t)left_size - wcslen(left) - 1);
  }
  *handled = args.handled;
  return hr;
}

/* ---- Downloads ---- */

typedef struct FakeDeferral {
  Base base;
  int completes;
} FakeDeferral;
static HRESULT STDMETHODCALLTYPE deferral_complete(ICoreWebView2Deferral* self) {
  ((FakeDeferral*)self)->completes++;
  return S_OK;
}
static const ICoreWebView2DeferralVtbl kDeferralVtbl = {IUNKNOWN_OF(ICoreWebView2Deferral), .Complete = deferral_complete};

typedef struct DownloadArgs {
  Base base;
  wchar_t path[MAX_PATH];
  BOOL cancel;
  BOOL handled;
  int deferred; /* GetDeferral was called */
  FakeDeferral deferral;
} DownloadArgs;

static HRESULT STDMETHODCALLTYPE download_get_path(ICoreWebView2DownloadStartingEventArgs* self, LPWSTR* out) {
  *out = co_string(((DownloadArgs*)self)->path);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE download_put_path(ICoreWebView2DownloadStartingEventArgs* self, LPCWSTR value) {
  copy_text(((DownloadArgs*)self)->path, MAX_PATH, value);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE download_cancel(ICoreWebView2DownloadStartingEventArgs* self, BOOL value) {
  ((DownloadArgs*)self)->cancel = value;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE download_handled(ICoreWebView2DownloadStartingEventArgs* self, BOOL value) {
  ((DownloadArgs*)self)->handled = value;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE download_deferral(ICoreWebView2DownloadStartingEventArgs* self, ICoreWebView2Deferral** out) {
  DownloadArgs* a = (DownloadArgs*)self;
  a->deferred = 1;
  *out = (ICoreWebView2Deferral*)&a->deferral;
  add_ref(*out);
  return S_OK;
}
static const ICoreWebView2DownloadStartingEventArgsVtbl kDownloadArgsVtbl = {
    IUNKNOWN_OF(ICoreWebView2DownloadStartingEventArgs), .get_ResultFilePath = download_get_path,
    .put_ResultFilePath = download_put_path, .put_Cancel = download_cancel, .put_Handled = download_handled,
    .GetDeferral = download_deferral};

HRESULT fake_fire_download(FakeView* f, const wchar_t* suggested, wchar_t* result, int result_size, BOOL* cancelled,
                           BOOL* handled) {
  if (f->on_download == NULL) return E_FAIL;
  /* Kept past the handler: a deferred download is completed later. */
  DownloadArgs* args = (DownloadArgs*)calloc(1, sizeof *args);
  args->base.vtbl = &kDownloadArgsVtbl;
  args->base.refs = 1;
  args->deferral.base.vtbl = &kDeferralVtbl;
  args->deferral.base.refs = 1;
  copy_text(args->path, MAX_PATH, suggested);
  f->download = args;
  HRESULT hr = f->on_download->lpVtbl->Invoke(f->on_download, fake_view(f), (ICoreWebView2DownloadStartingEventArgs*)args);
  fake_download_state(f, result, result_size, cancelled, handled);
  return hr;
}

int fake_download_state(FakeView* f, wchar_t* result, int result_size, BOOL* cancelled, BOOL* handled) {
  DownloadArgs* a = f->download;
  if (a == NULL) return -2;
  copy_text(result, (size_t)result_size, a->path);
  *cancelled = a->cancel;
  *handled = a->handled;
  return a->deferred ? a->deferral.completes : -1;
}
