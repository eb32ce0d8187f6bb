#pragma once
// A small fake of the WebView2 SDK's objects, written in C against the SDK header's own
// vtable structs (so every method has the SDK's exact shape): a view with its settings, an
// environment, a controller, and event arguments the test fires through the view's handlers.
// Fakes are never freed; each test makes its own.
#include <windows.h>
#include <WebView2.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FakeView FakeView;

FakeView* fake_view_new(void);
ICoreWebView2* fake_view(FakeView* fake);
ICoreWebView2Environment* fake_environment(FakeView* fake);
ICoreWebView2Controller* fake_controller(FakeView* fake);

/* What the glue did to the view. */
const wchar_t* fake_resource_filter(FakeView* fake); /* empty when none */
int fake_resource_filter_context(FakeView* fake);
const wchar_t* fake_navigated(FakeView* fake);
void fake_clear_navigated(FakeView* fake);
const wchar_t* fake_executed_script(FakeView* fake);
const wchar_t* fake_document_script(FakeView* fake);
int fake_reloads(FakeView* fake);
const wchar_t* fake_shown_html(FakeView* fake); /* the last NavigateToString; empty when none */
double fake_zoom(FakeView* fake);
/* The controller: its bounds and visibility as put, the window it was made for. */
RECT fake_bounds(FakeView* fake);
int fake_visible(FakeView* fake);
int fake_controller_closes(FakeView* fake);
HWND fake_controller_parent(FakeView* fake);
/* The environment's next controller creation answers `result` through its handler. */
void fake_fail_controller(FakeView* fake, HRESULT result);
/* MoveFocus calls and the last reason given; NotifyParentWindowPositionChanged calls. */
int fake_focus_moves(FakeView* fake);
int fake_focus_reason(FakeView* fake);
int fake_position_notices(FakeView* fake);
/* The environment: a runtime older than ICoreWebView2Environment5 (no BrowserProcessExited);
   whether a BrowserProcessExited handler is registered; the event fired (E_FAIL: no handler). */
void fake_lack_environment5(FakeView* fake);
int fake_watches_browser_exit(FakeView* fake);
HRESULT fake_fire_browser_exited(FakeView* fake, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind);
/* AllowExternalDrop as put (-1: never put); a runtime older than ICoreWebView2Controller4. */
int fake_external_drop(FakeView* fake);
void fake_lack_controller4(FakeView* fake);
/* Settings as put (-1: never put). */
int fake_setting(FakeView* fake, const char* name);

/* Events fired through the handlers the glue registered; each answers the handler's result. */
HRESULT fake_fire_message(FakeView* fake, const wchar_t* source, const wchar_t* json);
/* A message from a frame of the page: the frame is created (FrameCreated) the first time; an
   error when the glue never listened to frames (E_FAIL) or to the frame's messages (E_NOINTERFACE). */
HRESULT fake_fire_frame_message(FakeView* fake, const wchar_t* source, const wchar_t* json);
/* A message with objects beside it (postMessageWithAdditionalObjects), from the top document or
   (frame) a frame: one object per path, a NULL path standing for an object that is no file.
   count < 0: a runtime older than ICoreWebView2WebMessageReceivedEventArgs2. The plain messages
   above carry an empty collection. */
HRESULT fake_fire_message_with_files(FakeView* fake, int frame, const wchar_t* source, const wchar_t* json,
                                     const wchar_t* const* paths, int count);
HRESULT fake_fire_navigation(FakeView* fake, int frame, const wchar_t* uri, BOOL user_initiated, BOOL* cancelled);
HRESULT fake_fire_new_window(FakeView* fake, const wchar_t* uri, BOOL* handled);
/* The response put: status (0 when none), headers and body. */
HRESULT fake_fire_resource(FakeView* fake, const wchar_t* uri, int* status, wchar_t* headers, int headers_size,
                           char* body, int body_size, int* body_length);
HRESULT fake_fire_process_failed(FakeView* fake, COREWEBVIEW2_PROCESS_FAILED_KIND kind);
/* Menu items by name ("|" for a separator); what is left, joined by commas, goes to `left`. */
HRESULT fake_fire_context_menu(FakeView* fake, const wchar_t* const* names, int count, BOOL editable, BOOL selection,
                               wchar_t* left, int left_size, BOOL* handled);
/* The download's state as the handler returned; a deferred one is read again later with
   fake_download_state, which answers how often its deferral was completed (-1: none taken,
   -2: no download fired). */
HRESULT fake_fire_download(FakeView* fake, const wchar_t* suggested, wchar_t* result, int result_size, BOOL* cancelled,
                           BOOL* handled);
int fake_download_state(FakeView* fake, wchar_t* result, int result_size, BOOL* cancelled, BOOL* handled);

#ifdef __cplusplus
}
#endif
