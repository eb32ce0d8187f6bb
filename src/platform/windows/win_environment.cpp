#include "platform/windows/win_environment.h"

#include <memory>

#include "platform/windows/win_com.h"

namespace corvane::platform::win {
namespace {

using CreateFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// `ready` is called once whether the failure comes back at once or later through the handler.
struct Once {
  explicit Once(EnvironmentReady f) : fn(std::move(f)) {}
  void operator()(HRESULT hr, ICoreWebView2Environment* environment) {
    if (called.exchange(true)) return;
    fn(hr, environment);
  }
  EnvironmentReady fn;
  std::atomic<bool> called{false};
};

}  // namespace

void create_environment(const std::filesystem::path& loader, const std::filesystem::path& user_data,
                        EnvironmentReady ready) {
  auto once = std::make_shared<Once>(std::move(ready));
  HMODULE module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  auto create = module != nullptr ? reinterpret_cast<CreateFn>(reinterpret_cast<void*>(
                                        GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")))
                                  : nullptr;
  if (create == nullptr) return (*once)(HRESULT_FROM_WIN32(GetLastError() != 0 ? GetLastError() : ERROR_PROC_NOT_FOUND), nullptr);
  auto* handler = new Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                               ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [once](HRESULT hr, ICoreWebView2Environment* environment) {
        (*once)(SUCCEEDED(hr) && environment == nullptr ? E_POINTER : hr, SUCCEEDED(hr) ? environment : nullptr);
        return S_OK;
      });
  // No browser folder of our own: the installed Evergreen runtime. No options: the defaults.
  const HRESULT hr = create(nullptr, user_data.c_str(), nullptr, handler);
  handler->Release();
  if (FAILED(hr)) (*once)(hr, nullptr);
}

HRESULT fit_view(ICoreWebView2Controller* controller, HWND parent) {
  RECT client;
  if (!GetClientRect(parent, &client)) return HRESULT_FROM_WIN32(GetLastError());
  return controller->put_Bounds(client);
}

void create_view(ICoreWebView2Environment* environment, HWND parent, ViewReady ready) {
  auto shared = std::make_shared<ViewReady>(std::move(ready));
  auto called = std::make_shared<std::atomic<bool>>(false);
  auto finish = [shared, called](HRESULT hr, ICoreWebView2Controller* controller, ICoreWebView2* view) {
    if (!called->exchange(true)) (*shared)(hr, controller, view);
  };
  auto* handler = new Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [finish, parent](HRESULT hr, ICoreWebView2Controller* controller) {
        if (FAILED(hr) || controller == nullptr) {
          finish(FAILED(hr) ? hr : E_POINTER, nullptr, nullptr);
          return S_OK;
        }
        Com<ICoreWebView2> view;
        hr = controller->get_CoreWebView2(view.put());
        if (SUCCEEDED(hr) && !view) hr = E_POINTER;
        if (SUCCEEDED(hr)) hr = fit_view(controller, parent);
        if (SUCCEEDED(hr)) controller->put_IsVisible(TRUE);
        finish(hr, SUCCEEDED(hr) ? controller : nullptr, SUCCEEDED(hr) ? view.p : nullptr);
        return S_OK;
      });
  const HRESULT hr = environment->CreateCoreWebView2Controller(parent, handler);
  handler->Release();
  if (FAILED(hr)) finish(hr, nullptr, nullptr);
}

}  // namespace corvane::platform::win
