// Starting WebView2: the real loader under Wine (which has no runtime), and a view placed in a
// real window through the fake environment.
#include "platform/windows/win_environment.h"

#include <gtest/gtest.h>

#include "fake_webview2.h"
#include "platform/windows/win_window.h"
#include "win_test_support.h"

namespace corvane::platform::win {
namespace {

// Runs window messages until `done` (bounded: a lost answer fails instead of hanging).
template <class Done>
void pump_until(Done done) {
  for (int i = 0; i < 600 && !done(); ++i) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

TEST(WinEnvironment, WithoutARuntimeTheRealLoaderAnswersAFailureOnce) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) || true);
  const auto data = testing::fresh_folder("webview-data");
  int calls = 0;
  HRESULT result = S_OK;
  ICoreWebView2Environment* environment = reinterpret_cast<ICoreWebView2Environment*>(1);
  create_environment(testing::program_folder() / L"WebView2Loader.dll", data, [&](HRESULT hr, ICoreWebView2Environment* e) {
    ++calls;
    result = hr;
    environment = e;
  });
  pump_until([&] { return calls > 0; });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(FAILED(result));
  EXPECT_EQ(environment, nullptr);
  CoUninitialize();
}

TEST(WinEnvironment, AMissingLoaderIsAFailureToo) {
  int calls = 0;
  HRESULT result = S_OK;
  create_environment(testing::fresh_folder("no-loader") / L"WebView2Loader.dll", testing::fresh_folder("data"),
                     [&](HRESULT hr, ICoreWebView2Environment*) {
                       ++calls;
                       result = hr;
                     });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(FAILED(result));
}

class WinViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowSpec spec;
    spec.label = "main";
    spec.width = 640;
    spec.height = 480;
    spec.visible = false;
    ASSERT_TRUE(create_app_window(window_, spec));
    fake_ = fake_view_new();
  }
  void TearDown() override {
    if (window_.hwnd != nullptr) DestroyWindow(window_.hwnd);
  }
  AppWindow window_;
  FakeView* fake_ = nullptr;
};

TEST_F(WinViewTest, TheViewFillsTheWindowsClientAreaAndFollowsItsSize) {
  HRESULT result = E_FAIL;
  ICoreWebView2* view = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  create_view(fake_environment(fake_), window_.hwnd, [&](HRESULT hr, ICoreWebView2Controller* c, ICoreWebView2* v) {
    result = hr;
    controller = c;
    view = v;
  });
  ASSERT_EQ(result, S_OK);
  EXPECT_EQ(view, fake_view(fake_));
  EXPECT_EQ(controller, fake_controller(fake_));
  EXPECT_EQ(fake_controller_parent(fake_), window_.hwnd);
  EXPECT_EQ(fake_visible(fake_), 1);
  RECT client;
  GetClientRect(window_.hwnd, &client);
  RECT bounds = fake_bounds(fake_);
  EXPECT_TRUE(EqualRect(&bounds, &client));
  EXPECT_GT(bounds.right, 0);

  SetWindowPos(window_.hwnd, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_EQ(fit_view(controller, window_.hwnd), S_OK);
  GetClientRect(window_.hwnd, &client);
  bounds = fake_bounds(fake_);
  EXPECT_TRUE(EqualRect(&bounds, &client));
}

TEST_F(WinViewTest, AControllerThatCannotBeMadeIsReportedOnce) {
  fake_fail_controller(fake_, E_ABORT);
  int calls = 0;
  HRESULT result = S_OK;
  create_view(fake_environment(fake_), window_.hwnd, [&](HRESULT hr, ICoreWebView2Controller* c, ICoreWebView2* v) {
    ++calls;
    result = hr;
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(v, nullptr);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result, E_ABORT);
}

}  // namespace
}  // namespace corvane::platform::win
