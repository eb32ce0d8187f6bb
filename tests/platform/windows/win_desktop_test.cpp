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
    FakeView* fake = fake_;
    return run_with([fake](EnvironmentReady ready) { ready(S_OK, fake_environment(fake)); }, std::move(body), identifier);
  }
  int run_with(EnvironmentSource environment, std::function<void()> body, const std::string& identifier = {}) {
    DesktopOptions options;
    options.environment = std::move(environment);
    options.end_process = false;
    options.message_box = [this](const std::wstring& title, const std::wstring& text) {
      boxes_.push_back({narrow(title), narrow(text)});
    };
    options.log_folder = log_folder_;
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

  std::string log_text() { return testing::read_text(log_folder_ / L"corvane.log"); }

  FakeView* fake_ = nullptr;
  fs::path log_folder_ = testing::fresh_folder("日志");
  std::vector<std::pair<std::string, std::string>> boxes_;  // title, text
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

TEST_F(WinDesktopTest, TheViewTakesTheKeyboardFromItsFrameAndHearsOfItsMoves) {
  const int code = run([&] {
    HWND main = desktop_->window_handle("main");
    ASSERT_NE(main, nullptr);
    // Focus coming back to the frame (Alt+Tab, a click on the title bar) goes on into the page.
    SetFocus(nullptr);
    int moves = fake_focus_moves(fake_);
    SetFocus(main);
    EXPECT_EQ(fake_focus_moves(fake_), moves + 1);
    EXPECT_EQ(fake_focus_reason(fake_), COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    // A reopen from the tray, the frame holding the focus already: the page gets it all the same.
    moves = fake_focus_moves(fake_);
    ASSERT_TRUE(desktop_->hide("main"));
    ASSERT_TRUE(desktop_->set_focus("main"));
    EXPECT_GT(fake_focus_moves(fake_), moves);
    EXPECT_EQ(fake_focus_reason(fake_), COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

    // A move is told to the view, so its pop-ups open where the window is now.
    const int notices = fake_position_notices(fake_);
    RECT rect{};
    GetWindowRect(main, &rect);
    ASSERT_TRUE(desktop_->set_position("main", rect.left + 40, rect.top + 30));
    EXPECT_GT(fake_position_notices(fake_), notices);
    desktop_->exit(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(boxes_.empty());
}

// An environment that cannot be made (its data folder held by another WebView2 process with
// other options, access denied, a broken runtime): the user sees why and the log keeps it.
TEST_F(WinDesktopTest, AnEnvironmentThatCannotBeMadeShowsTheBoxAndWritesTheLog) {
  bool setup = false;
  const int code = run_with([](EnvironmentReady ready) { ready(E_ACCESSDENIED, nullptr); }, [&] { setup = true; });
  EXPECT_EQ(code, 101);
  EXPECT_FALSE(setup);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, "Corvane 无法启动");
  EXPECT_NE(boxes_[0].second.find("界面组件（Microsoft Edge WebView2）无法启动（错误代码 0x80070005）"), std::string::npos)
      << boxes_[0].second;
  EXPECT_NE(boxes_[0].second.find(narrow((log_folder_ / L"corvane.log").wstring())), std::string::npos) << boxes_[0].second;
  EXPECT_NE(log_text().find("the WebView2 environment cannot be created (0x80070005)"), std::string::npos) << log_text();
}

// After a browser-process failure the views are made again on the same data folder only once
// the old process has let it go (BrowserProcessExited); a runtime without the event makes them
// at once; a re-creation that fails is shown and logged instead of leaving a blank window.
TEST_F(WinDesktopTest, ViewsAreMadeAgainOnceTheOldBrowserProcessExitedAndAFailureToDoSoIsShown) {
  struct Case {
    const char* name;
    bool old_runtime;
    HRESULT second;
  };
  const Case cases[] = {
      {"waits for the exit", false, S_OK},
      {"old runtime: at once", true, S_OK},
      {"the new environment fails", false, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_ = fake_view_new();
    boxes_.clear();
    if (c.old_runtime) fake_lack_environment5(fake_);
    int environments = 0;
    FakeView* fake = fake_;
    const HRESULT second = c.second;
    std::thread poster;
    const int code = run_with(
        [fake, &environments, second](EnvironmentReady ready) {
          ++environments;
          if (environments > 1 && FAILED(second)) return ready(second, nullptr);
          ready(S_OK, fake_environment(fake));
        },
        [&] {
          EXPECT_EQ(fake_watches_browser_exit(fake_), c.old_runtime ? 0 : 1);
          const int closes = fake_controller_closes(fake_);
          ASSERT_EQ(fake_fire_process_failed(fake_, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED), S_OK);
          // Queued from another thread: runs after the closing of the views the failure queued.
          poster = std::thread([&, closes] {
            desktop_->run_on_main([&, closes] {
              EXPECT_GE(fake_controller_closes(fake_), closes + 1);
              if (!c.old_runtime) {
                EXPECT_EQ(environments, 1);  // the old browser process still holds the folder
                ASSERT_EQ(fake_fire_browser_exited(fake_, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED), S_OK);
              }
              // And once more through the queue, behind the new environment.
              desktop_->exit(0);
            });
          });
        });
    poster.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(environments, 2);
    if (SUCCEEDED(c.second)) {
      EXPECT_EQ(narrow(fake_navigated(fake_)), "https://corvane.localhost/index.html");
      EXPECT_TRUE(boxes_.empty());
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].first, "Corvane 界面无法显示");
      EXPECT_NE(boxes_[0].second.find("0x80070020"), std::string::npos) << boxes_[0].second;
      EXPECT_NE(log_text().find("the web views cannot be made again after the browser process ended (0x80070020)"),
                std::string::npos)
          << log_text();
    }
  }
}

// A crash's note (the crash report writes it beside its dump): the next start says where the
// dump is, once.
TEST_F(WinDesktopTest, TheStartAfterACrashSaysWhereItsDumpIsOnce) {
  const fs::path dump = log_folder_ / L"crash-20260501-093012-77.dmp";
  { std::ofstream(log_folder_ / L"last-crash.txt", std::ios::binary) << narrow(dump.wstring()); }
  auto once = [&] { return run([&] { desktop_->exit(0); }); };
  EXPECT_EQ(once(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, "Corvane 上次意外退出");
  EXPECT_NE(boxes_[0].second.find("崩溃报告已保存在：\n" + narrow(dump.wstring())), std::string::npos) << boxes_[0].second;
  EXPECT_NE(log_text().find("the last run crashed; its dump: " + narrow(dump.wstring())), std::string::npos) << log_text();
  boxes_.clear();
  desktop_.reset();
  EXPECT_EQ(once(), 0);
  EXPECT_TRUE(boxes_.empty());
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

  // Alone: the start fails, says why on standard error and in the log under the local data
  // folder (a windowed program has no standard error), and the box says it in Chinese.
  const fs::path local = testing::fresh_folder("本地");
  wchar_t old_local[MAX_PATH] = L"";
  const DWORD had_local = GetEnvironmentVariableW(L"LOCALAPPDATA", old_local, MAX_PATH);
  SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str());
  auto alone = testing::run_program(program, {}, testing::fresh_folder("alone"));
  SetEnvironmentVariableW(L"LOCALAPPDATA", had_local > 0 && had_local < MAX_PATH ? old_local : nullptr);
  const std::string log = testing::read_text(local / L"Corvane" / L"corvane.log");
  EXPECT_NE(log.find("the Microsoft Edge WebView2 runtime is not installed"), std::string::npos) << log;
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
