// The Windows desktop behind the platform seam: its event loop, windows and page calls against
// the fake of the SDK's objects, and the real corvane.exe under Wine (which has no WebView2
// runtime) as a start that fails and as a second start that hands over.
#include "platform/windows/win_desktop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "fake_webview2.h"
#include "platform/bridge_protocol.h"
#include "platform/windows/utf16.h"
#include "platform/windows/win_instance.h"
#include "platform/windows/win_runtime.h"
#include "win_test_support.h"

namespace corvane::platform::win {
namespace {
namespace fs = std::filesystem;

std::string window_title(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return narrow(text);
}

class WinDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = fake_view_new();
    app_.identifier = "com.corvane.test.desktop." + std::to_string(GetCurrentProcessId());
    app_.product_name = "Corvane";
    app_.version = "1.0.18";
    app_.main_window.label = "main";
    app_.main_window.url = "index.html";
    app_.main_window.title = "Corvane 测试";
    app_.main_window.width = 800;
    app_.main_window.height = 600;
    app_.allows = [](const std::string&, const std::string& operation) {
      return operation == "app:name" || operation == "event:emit";
    };
  }

  // Runs the desktop until it is told to exit; `body` runs on the window thread once the main
  // window stands (as the program's setup hook does).
  int run(std::function<void()> body, const std::string& identifier = {}) {
    DesktopOptions options;
    FakeView* fake = fake_;
    options.environment = [fake](EnvironmentReady ready) { ready(S_OK, fake_environment(fake)); };
    options.end_process = false;
    options.message_boxes = false;
    desktop_ = std::make_unique<WinDesktop>(std::move(options));
    AppCallbacks callbacks;
    callbacks.setup = [body]() -> Status {
      body();
      return {};
    };
    callbacks.on_window_event = [this](WindowEvent& event) {
      events_.push_back({event.label, event.kind});
      if (event.kind == WindowEventKind::CloseRequested) event.prevent_close = keep_on_close_;
    };
    callbacks.invoke = [this](CommandCall call) {
      if (call.name == "nope") return false;
      calls_.push_back(std::move(call));
      return true;
    };
    callbacks.on_second_instance = on_second_instance_;
    AppDescription app = app_;
    if (!identifier.empty()) app.identifier = identifier;
    return desktop_->run(app, std::move(callbacks));
  }

  void post_message(const wchar_t* json, const wchar_t* source = L"https://corvane.localhost/index.html") {
    ASSERT_EQ(fake_fire_message(fake_, source, json), S_OK);
  }
  std::string last_script() { return narrow(fake_executed_script(fake_)); }
  bool saw(const std::string& label, WindowEventKind kind) {
    for (const auto& [l, k] : events_) {
      if (l == label && k == kind) return true;
    }
    return false;
  }

  FakeView* fake_ = nullptr;
  AppDescription app_;
  std::unique_ptr<WinDesktop> desktop_;
  std::vector<std::pair<std::string, WindowEventKind>> events_;
  std::vector<CommandCall> calls_;
  bool keep_on_close_ = true;
  std::function<void(const std::string&, const std::vector<std::string>&)> on_second_instance_;
};

TEST_F(WinDesktopTest, WindowsAreMadeShownHiddenRestoredAndFocusedThroughTheDesktop) {
  const int code = run([&] {
    HWND main = desktop_->window_handle("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(desktop_->window_exists("main"));
    EXPECT_EQ(window_title(main), "Corvane 测试");
    EXPECT_TRUE(IsWindowVisible(main));
    // The view fills the window and shows the page of the program's own origin.
    EXPECT_EQ(fake_controller_parent(fake_), main);
    EXPECT_EQ(narrow(fake_navigated(fake_)), "https://corvane.localhost/index.html");

    ASSERT_TRUE(desktop_->hide("main"));
    EXPECT_FALSE(IsWindowVisible(main));
    ASSERT_TRUE(desktop_->show("main"));
    EXPECT_TRUE(IsWindowVisible(main));
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(main));
    ASSERT_TRUE(desktop_->unminimize("main"));
    EXPECT_FALSE(IsIconic(main));
    // Minimised and then hidden (closed to the tray): focus brings it back as it was before.
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(desktop_->hide("main"));
    ASSERT_TRUE(desktop_->set_focus("main"));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_FALSE(IsIconic(main));

    // The title bar's close: the program keeps the window, which is hidden.
    ASSERT_TRUE(desktop_->close("main"));
    EXPECT_TRUE(saw("main", WindowEventKind::CloseRequested));
    EXPECT_TRUE(IsWindow(main));
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_TRUE(desktop_->window_exists("main"));

    // A second window: one per label, on a monitor, placed where asked.
    WindowSpec alert;
    alert.label = "balance-alert";
    alert.url = "index.html?balance-alert=1";
    alert.title = "余额提醒";
    alert.width = 360;
    alert.height = 200;
    alert.center = false;
    alert.x = 0;
    alert.y = 0;
    ASSERT_TRUE(desktop_->create_window(alert));
    EXPECT_FALSE(desktop_->create_window(alert));
    EXPECT_EQ(narrow(fake_navigated(fake_)), "https://corvane.localhost/index.html?balance-alert=1");
    auto monitor = desktop_->window_monitor("balance-alert");
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(monitor.value().has_value());
    const Monitor m = *monitor.value();
    EXPECT_GT(m.width, 0);
    ASSERT_TRUE(desktop_->set_position("balance-alert", m.x + 10, m.y + 20));
    RECT rect{};
    GetWindowRect(desktop_->window_handle("balance-alert"), &rect);
    EXPECT_EQ(rect.left, m.x + 10);
    EXPECT_EQ(rect.top, m.y + 20);
    EXPECT_TRUE(desktop_->request_attention("balance-alert", AttentionKind::Critical));

    // A close the program lets through: the window and its view go, and the program is told.
    keep_on_close_ = false;
    const int closes = fake_controller_closes(fake_);
    ASSERT_TRUE(desktop_->close("balance-alert"));
    EXPECT_TRUE(saw("balance-alert", WindowEventKind::Destroyed));
    EXPECT_FALSE(desktop_->window_exists("balance-alert"));
    EXPECT_EQ(fake_controller_closes(fake_), closes + 1);
    EXPECT_FALSE(desktop_->show("balance-alert"));
    EXPECT_FALSE(desktop_->window_monitor("balance-alert").value().has_value());
    desktop_->exit(7);
  });
  EXPECT_EQ(code, 7);
}

TEST_F(WinDesktopTest, PageCallsReachTheCommandsAndAnswersOnlyTheDocumentThatCalled) {
  std::thread worker;
  const int code = run([&] {
    post_message(LR"({"id":1,"cmd":"get_install_root","args":{"a":1}})");
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].window_label, "main");
    EXPECT_EQ(calls_[0].name, "get_install_root");
    EXPECT_EQ(calls_[0].args_json, R"({"a":1})");
    calls_[0].respond(Reply::value(R"({"root":"D:\\工具"})"));
    EXPECT_EQ(last_script(), answer_value_script("1", R"({"root":"D:\\工具"})"));
    calls_[0].respond(Reply::value("2"));  // a responder answers once
    EXPECT_EQ(last_script(), answer_value_script("1", R"({"root":"D:\\工具"})"));

    struct Case {
      const wchar_t* message;
      std::string script;
    };
    const Case cases[] = {
        {LR"({"id":2,"cmd":"plugin:app|name"})", answer_value_script("2", "\"Corvane\"")},
        {LR"({"id":3,"cmd":"plugin:dialog|open","args":{}})", answer_error_script("3", "dialog:open not allowed on window main")},
        {LR"({"id":4,"cmd":"nope"})", answer_error_script("4", "command nope not found")},
        {LR"({"id":"x","cmd":7})", answer_error_script("\"x\"", "消息无效：cmd 应为文本")},
        // A lone surrogate escape, as the page's JSON of a string with one holds it.
        {LR"({"id":"y","cmd":"save_model_config","args":{"name":"a\ud800b"}})",
         answer_error_script("\"y\"", "消息无效：不是可以读取的 JSON 文本")},
    };
    for (const auto& c : cases) {
      post_message(c.message);
      EXPECT_EQ(last_script(), c.script) << narrow(c.message);
    }
    EXPECT_EQ(calls_.size(), 1u);

    // A sub-frame's message, even of the program's own origin, never reaches a command.
    ASSERT_EQ(fake_fire_frame_message(fake_, L"https://corvane.localhost/index.html", LR"({"id":5,"cmd":"get_install_root"})"),
              S_OK);
    EXPECT_EQ(calls_.size(), 1u);

    // Events go to the page as scripts; only JSON payloads.
    ASSERT_TRUE(desktop_->emit("corvane:update-progress", R"({"message":"下载中"})"));
    EXPECT_EQ(last_script(), event_script("corvane:update-progress", R"({"message":"下载中"})"));
    EXPECT_FALSE(desktop_->emit("corvane:update-progress", "{not json"));

    // A new document: the answer to the old one's call is dropped.
    post_message(LR"({"id":6,"cmd":"detect_all"})");
    ASSERT_EQ(calls_.size(), 2u);
    BOOL cancelled = TRUE;
    ASSERT_EQ(fake_fire_navigation(fake_, 0, L"https://corvane.localhost/index.html", FALSE, &cancelled), S_OK);
    EXPECT_FALSE(cancelled);
    const std::string before = last_script();
    calls_[1].respond(Reply::value("[]"));
    EXPECT_EQ(last_script(), before);

    // A responder dropped unanswered rejects its call.
    post_message(LR"({"id":7,"cmd":"detect_all"})");
    ASSERT_EQ(calls_.size(), 3u);
    calls_.pop_back();
    EXPECT_EQ(last_script(), answer_error_script("7", "the command ended without an answer"));

    // An answer from a worker thread reaches the page through the window thread's queue, ahead
    // of the exit asked after it.
    post_message(LR"({"id":8,"cmd":"detect_all"})");
    ASSERT_EQ(calls_.size(), 3u);
    Responder respond = calls_.back().respond;
    worker = std::thread([this, respond] {
      respond(Reply::value("42"));
      desktop_->exit(0);
    });
  });
  worker.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(last_script(), answer_value_script("8", "42"));
}

TEST_F(WinDesktopTest, FilesDroppedOnAWindowReachItsPageAsTheDragEventAndAWindowWithoutDropsTakesNone) {
  const int code = run([&] {
    // The main window takes drops: from outside too, and the page hears of each with the paths.
    EXPECT_EQ(fake_external_drop(fake_), 1);
    const wchar_t* const files[] = {L"C:\\Users\\u\\下载\\skills-main", L"D:\\x.md"};
    ASSERT_EQ(fake_fire_message_with_files(fake_, 0, L"https://corvane.localhost/index.html",
                                           LR"({"drag":"drop","position":{"x":450,"y":300}})", files, 2),
              S_OK);
    EXPECT_EQ(last_script(), event_script(kDragDropEvent, drag_event_payload(DragStage::Drop,
                                                                             {"C:\\Users\\u\\下载\\skills-main", "D:\\x.md"},
                                                                             DragPoint{450, 300})));
    ASSERT_EQ(fake_fire_message_with_files(fake_, 0, L"https://corvane.localhost/index.html", LR"({"drag":"leave"})", files, 0),
              S_OK);
    EXPECT_EQ(last_script(), event_script(kDragDropEvent, drag_event_payload(DragStage::Leave, {}, {})));
    EXPECT_TRUE(calls_.empty());

    // A window made without drops (the balance alert): nothing from outside, and a report of
    // its page goes nowhere, as in the GTK build.
    WindowSpec alert;
    alert.label = "balance-alert";
    alert.url = "index.html?balance-alert=1";
    alert.title = "余额提醒";
    alert.drag_drop = false;
    ASSERT_TRUE(desktop_->create_window(alert));
    EXPECT_EQ(fake_external_drop(fake_), 0);
    const std::string before = last_script();
    ASSERT_EQ(fake_fire_message_with_files(fake_, 0, L"https://corvane.localhost/index.html?balance-alert=1",
                                           LR"({"drag":"drop","position":{"x":1,"y":1}})", files, 2),
              S_OK);
    EXPECT_EQ(last_script(), before);
    EXPECT_TRUE(calls_.empty());
    desktop_->exit(0);
  });
  EXPECT_EQ(code, 0);
}

TEST_F(WinDesktopTest, AViewWhoseBrowserProcessEndedIsMadeAgainFromANewEnvironment) {
  int environments = 0;
  DesktopOptions options;
  FakeView* fake = fake_;
  options.environment = [fake, &environments](EnvironmentReady ready) {
    ++environments;
    ready(S_OK, fake_environment(fake));
  };
  options.end_process = false;
  desktop_ = std::make_unique<WinDesktop>(std::move(options));
  AppCallbacks callbacks;
  callbacks.setup = [&]() -> Status {
    EXPECT_EQ(environments, 1);
    fake_fire_process_failed(fake_, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    desktop_->exit(0);  // queued after the remaking of the views
    return {};
  };
  const int closes = fake_controller_closes(fake_);
  EXPECT_EQ(desktop_->run(app_, std::move(callbacks)), 0);
  EXPECT_EQ(environments, 2);
  EXPECT_GE(fake_controller_closes(fake_), closes + 1);
  EXPECT_EQ(narrow(fake_navigated(fake_)), "https://corvane.localhost/index.html");
}

// The page's web process fails: the page is loaded again; a second failure soon after shows the
// notice; a start of the program while it shows (handed over to this instance) loads the page
// again, and the count starts afresh.
TEST_F(WinDesktopTest, ASecondStartWhileTheCrashNoticeShowsLoadsThePageAgain) {
  const std::string identifier = "com.corvane.test.crash." + std::to_string(GetCurrentProcessId());
  std::thread second;
  on_second_instance_ = [&](const std::string&, const std::vector<std::string>&) {
    // Reached after the page was loaded again (same queued task).
    EXPECT_EQ(narrow(fake_navigated(fake_)), "https://corvane.localhost/index.html");
    EXPECT_EQ(fake_reloads(fake_), 1);
    // The next failure loads the page again, as the first did.
    EXPECT_EQ(fake_fire_process_failed(fake_, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED), S_OK);
    EXPECT_EQ(fake_reloads(fake_), 2);
    desktop_->exit(0);
  };
  const int code = run(
      [&] {
        EXPECT_EQ(fake_fire_process_failed(fake_, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED), S_OK);
        EXPECT_EQ(fake_reloads(fake_), 1);
        EXPECT_EQ(narrow(fake_shown_html(fake_)), "");
        EXPECT_EQ(fake_fire_process_failed(fake_, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED), S_OK);
        EXPECT_EQ(fake_reloads(fake_), 1);
        EXPECT_NE(narrow(fake_shown_html(fake_)).find("页面意外退出，请重新打开 Corvane"), std::string::npos);
        // A start of the program, as the notice advises.
        fake_clear_navigated(fake_);
        second = std::thread([this, identifier] {
          auto names = instance_names(identifier);
          InstanceClaim claim;
          if (names) claim = claim_instance(*names, HandOver{"C:\\", {"corvane.exe"}}, std::chrono::milliseconds(30000));
          EXPECT_EQ(claim.kind, InstanceClaim::Kind::HandedOver) << claim.error;
          // Bounded: a start that was not handed over fails the test instead of holding it.
          if (claim.kind != InstanceClaim::Kind::HandedOver) desktop_->exit(3);
          release_instance(claim);
        });
      },
      identifier);
  second.join();
  EXPECT_EQ(code, 0);
}

TEST(WinWebViewData, TheFolderIsMadeUnderTheProductFolderAndAFileInItsPlaceFails) {
  const fs::path local = testing::fresh_folder("本地 数据");
  auto folder = webview_data_folder(local);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder.value(), local / L"Corvane" / L"webview");
  EXPECT_TRUE(fs::is_directory(folder.value()));
  EXPECT_TRUE(webview_data_folder(local));  // there already: kept

  const fs::path blocked = testing::fresh_folder("blocked");
  fs::create_directories(blocked / L"Corvane");
  { std::ofstream(blocked / L"Corvane" / L"webview") << "x"; }
  EXPECT_FALSE(webview_data_folder(blocked));
}

// corvane.exe under Wine: no WebView2 runtime. Both halves run in one test because both use the
// program's own identifier.
TEST_F(WinDesktopTest, TheRealProgramFailsToStartWithoutARuntimeAndASecondStartHandsOver) {
  const fs::path program = fs::weakly_canonical(testing::program_folder() / widen(CORVANE_PROGRAM_FROM_TESTS));
  ASSERT_TRUE(fs::exists(program)) << program.string();
  ASSERT_TRUE(fs::exists(program.parent_path() / L"WebView2Loader.dll"));
  SetEnvironmentVariableW(widen(kNoMessageBoxVariable).c_str(), L"1");

  // Alone: the start fails, says why on standard error, and the box says it in Chinese.
  auto alone = testing::run_program(program, {}, testing::fresh_folder("alone"));
  std::erase(alone.output, '\r');  // standard error is a text stream: lines end in CR LF
  EXPECT_EQ(alone.exit_code, 101u) << alone.output;
  EXPECT_NE(alone.output.find("error while running Corvane: the Microsoft Edge WebView2 runtime is not installed"),
            std::string::npos)
      << alone.output;
  EXPECT_NE(alone.output.find("message box: Corvane 无法启动\n此电脑缺少 Microsoft Edge WebView2 运行时"), std::string::npos)
      << alone.output;
  EXPECT_NE(alone.output.find(kRuntimeDownloadUrl), std::string::npos) << alone.output;

  // A running instance (this process, with the program's identifier): the program's start
  // hands over its folder and arguments and ends with 0; the instance shows its window.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::pair<std::string, std::vector<std::string>>> received;
  bool shown = false;
  on_second_instance_ = [&](const std::string& cwd, const std::vector<std::string>& argv) {
    {
      std::lock_guard lock(mutex);
      received.emplace(cwd, argv);
    }
    changed.notify_all();
    desktop_->set_focus("main");
    shown = IsWindowVisible(desktop_->window_handle("main")) != FALSE;
    desktop_->exit(0);
  };
  const fs::path cwd = testing::fresh_folder("第二次 启动");
  std::thread second;
  testing::PeerRun handed;
  const int code = run(
      [&] {
        desktop_->hide("main");
        second = std::thread([&] {
          handed = testing::run_program(program, {L"--open", L"项目 一"}, cwd);
          std::unique_lock lock(mutex);
          // Bounded: a lost hand-over fails the test instead of holding it.
          if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return received.has_value(); })) desktop_->exit(3);
        });
      },
      "com.corvane.desktop");
  second.join();
  SetEnvironmentVariableW(widen(kNoMessageBoxVariable).c_str(), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(handed.exit_code, 0u) << handed.output;
  EXPECT_TRUE(shown);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(fs::path(widen(received->first)), cwd);
  ASSERT_GE(received->second.size(), 3u);
  EXPECT_EQ(received->second[received->second.size() - 2], "--open");
  EXPECT_EQ(received->second.back(), "项目 一");
}

}  // namespace
}  // namespace corvane::platform::win
