// The WebView2 glue against a fake of the SDK's interfaces (Wine has no WebView2 runtime).
#include "platform/windows/win_webview.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fake_webview2.h"
#include "platform/windows/utf16.h"

namespace corvane::platform::win {
namespace {

class WinWebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = fake_view_new();
    ViewHooks hooks;
    hooks.serve_asset = [this](const std::string& path) -> std::optional<AppDescription::Asset> {
      asked_.push_back(path);
      if (path.rfind("/assets/app.js", 0) != 0) return std::nullopt;
      return AppDescription::Asset{{'l', 'e', 't', ' ', 'x', ';'}, "text/javascript"};
    };
    hooks.on_message = [this](const std::string& text, const std::string&) { messages_.push_back(text); };
    hooks.on_drag = [this](const DragReport& report, const std::vector<std::string>& paths) {
      drags_.push_back(drag_event_payload(report.stage, paths, report.position));
    };
    hooks.open_external = [this](const std::string& url) { opened_.push_back(url); };
    hooks.recreate_view = [this] { ++recreated_; };
    hooks.choose_download_path = [this](const std::wstring& suggested, DownloadDecision decide) {
      suggested_ = suggested;
      decide_ = std::move(decide);
    };
    ViewOptions options;
    options.window_label = "main";
    ASSERT_EQ(attach_view(fake_environment(fake_), fake_view(fake_), options, hooks, tokens_), S_OK);
  }

  FakeView* fake_ = nullptr;
  ViewTokens tokens_;
  std::vector<std::string> asked_, messages_, opened_;
  std::vector<std::string> drags_;  // each report as the page's event payload
  int recreated_ = 0;
  std::wstring suggested_;
  DownloadDecision decide_;  // the pending download's decision, taken by the test
};

TEST_F(WinWebViewTest, SettingsTurnOffTheBrowsersOwnKeysZoomAndStatusBar) {
  EXPECT_EQ(fake_setting(fake_, "IsStatusBarEnabled"), 0);
  EXPECT_EQ(fake_setting(fake_, "AreBrowserAcceleratorKeysEnabled"), 0);
  EXPECT_EQ(fake_setting(fake_, "IsZoomControlEnabled"), 0);
  EXPECT_EQ(fake_setting(fake_, "IsPinchZoomEnabled"), 0);
  EXPECT_EQ(fake_setting(fake_, "AreDevToolsEnabled"), 0);
  EXPECT_EQ(fake_setting(fake_, "AreHostObjectsAllowed"), 0);
  EXPECT_EQ(fake_setting(fake_, "IsWebMessageEnabled"), 1);
  EXPECT_GE(tokens_.tokens.size(), 8u);
}

TEST_F(WinWebViewTest, NavigatesToTheOwnOriginAndZoomsByThePagesTextLevel) {
  ASSERT_EQ(navigate_to(fake_view(fake_), "/index.html?balance-alert=1"), S_OK);
  EXPECT_EQ(narrow(fake_navigated(fake_)), "https://corvane.localhost/index.html?balance-alert=1");
  EXPECT_EQ(set_zoom(fake_controller(fake_), 1.25), S_OK);
  EXPECT_DOUBLE_EQ(fake_zoom(fake_), 1.25);
  for (double bad : {0.0, -1.0, 11.0, std::nan("")}) EXPECT_EQ(set_zoom(fake_controller(fake_), bad), E_INVALIDARG);
  EXPECT_DOUBLE_EQ(fake_zoom(fake_), 1.25);
}

TEST_F(WinWebViewTest, AssetsOfTheOriginAreAnsweredFromTheEmbeddedTable) {
  EXPECT_EQ(narrow(fake_resource_filter(fake_)), "https://corvane.localhost/*");
  EXPECT_EQ(fake_resource_filter_context(fake_), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  int status = 0, length = 0;
  wchar_t headers[1024];
  char body[64];
  ASSERT_EQ(fake_fire_resource(fake_, L"https://corvane.localhost/assets/app.js?v=2#top", &status, headers, 1024, body, 64,
                               &length),
            S_OK);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(std::string(body, length), "let x;");
  EXPECT_NE(std::wstring(headers).find(L"Content-Type: text/javascript\r\n"), std::wstring::npos);
  EXPECT_NE(std::wstring(headers).find(L"X-Content-Type-Options: nosniff"), std::wstring::npos);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "/assets/app.js?v=2");

  ASSERT_EQ(fake_fire_resource(fake_, L"https://corvane.localhost/missing.css", &status, headers, 1024, body, 64, &length), S_OK);
  EXPECT_EQ(status, 404);
  // A look-alike host is not the origin: nothing is served for it.
  ASSERT_EQ(fake_fire_resource(fake_, L"https://corvane.localhost.evil.example/assets/app.js", &status, headers, 1024, body,
                               64, &length),
            S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(asked_.size(), 2u);
}

TEST_F(WinWebViewTest, MessagesComeOnlyFromTheTopDocumentOfTheOwnOrigin) {
  const std::wstring message = LR"({"id":1,"cmd":"get_app_info","args":{}})";
  struct Case {
    const wchar_t* source;
    bool accepted;
  };
  const Case cases[] = {
      {L"https://corvane.localhost/index.html", true},
      {L"https://corvane.localhost", true},
      {L"https://evil.example/index.html", false},
      {L"https://corvane.localhost.evil.example/", false},
      {L"http://corvane.localhost/index.html", false},
      {L"about:blank", false},
      {L"data:text/html,hi", false},
  };
  for (const auto& c : cases) {
    messages_.clear();
    ASSERT_EQ(fake_fire_message(fake_, c.source, message.c_str()), S_OK);
    EXPECT_EQ(messages_.size(), c.accepted ? 1u : 0u) << narrow(c.source);
    if (c.accepted && !messages_.empty()) {
      EXPECT_EQ(messages_[0], narrow(message));
    }
  }
  // A frame's message never reaches the program, whatever the frame's origin.
  messages_.clear();
  for (const wchar_t* source : {L"https://corvane.localhost/index.html", L"https://evil.example/", L"about:srcdoc"}) {
    ASSERT_EQ(fake_fire_frame_message(fake_, source, message.c_str()), S_OK) << narrow(source);
  }
  EXPECT_TRUE(messages_.empty());
  // The top document still does.
  ASSERT_EQ(fake_fire_message(fake_, L"https://corvane.localhost/index.html", message.c_str()), S_OK);
  EXPECT_EQ(messages_.size(), 1u);
  // The answer goes back as script in the top document.
  ASSERT_EQ(run_script(fake_view(fake_), "window.__corvaneReply(1,true,{\"name\":\"Corvane\"});"), S_OK);
  EXPECT_EQ(narrow(fake_executed_script(fake_)), "window.__corvaneReply(1,true,{\"name\":\"Corvane\"});");
}

TEST_F(WinWebViewTest, FileDragsOfTheTopDocumentReachTheProgramAndADropBringsItsFilesPaths) {
  const wchar_t* own = L"https://corvane.localhost/index.html";
  const wchar_t* drop = LR"({"drag":"drop","position":{"x":300,"y":150.5}})";
  const wchar_t* const files[] = {L"C:\\Users\\u\\下载\\skills-main", nullptr, L"", L"D:\\a b\\SKILL.md"};
  struct Case {
    const char* name;
    int frame;
    const wchar_t* source;
    const wchar_t* json;
    int count;  // of `files` beside the message; -1: a runtime without additional objects
    const char* payload;  // the event payload; nullptr: no drag reaches the program
  };
  const Case cases[] = {
      {"a drop: the files in order, objects that are no file and empty paths left out", 0, own, drop, 4,
       R"({"paths":["C:\\Users\\u\\下载\\skills-main","D:\\a b\\SKILL.md"],"position":{"x":300.0,"y":150.5},"type":"drop"})"},
      {"a drop from a runtime without additional objects", 0, own, drop, -1,
       R"({"paths":[],"position":{"x":300.0,"y":150.5},"type":"drop"})"},
      {"an enter: files beside it are not read", 0, own, LR"({"drag":"enter","position":{"x":-4,"y":0}})", 1,
       R"({"paths":[],"position":{"x":-4.0,"y":0.0},"type":"enter"})"},
      {"an over", 0, own, LR"({"drag":"over","position":{"x":1,"y":2}})", 0,
       R"({"paths":[],"position":{"x":1.0,"y":2.0},"type":"over"})"},
      {"a leave needs no position", 0, own, LR"({"drag":"leave"})", 0, R"({"paths":[],"type":"leave"})"},
      {"a frame's drop", 1, own, drop, 4, nullptr},
      {"another origin's drop", 0, L"https://evil.example/index.html", drop, 4, nullptr},
  };
  for (const auto& c : cases) {
    drags_.clear();
    messages_.clear();
    ASSERT_EQ(fake_fire_message_with_files(fake_, c.frame, c.source, c.json, files, c.count), S_OK) << c.name;
    if (c.payload == nullptr) {
      EXPECT_TRUE(drags_.empty()) << c.name;
    } else {
      ASSERT_EQ(drags_.size(), 1u) << c.name;
      EXPECT_EQ(drags_[0], c.payload) << c.name;
    }
    // A drag is never a call.
    EXPECT_TRUE(messages_.empty()) << c.name;
  }
  // What is no drag report goes on as a message (where a call without an id is dropped).
  drags_.clear();
  messages_.clear();
  ASSERT_EQ(fake_fire_message_with_files(fake_, 0, own, LR"({"drag":"drop"})", files, 1), S_OK);
  EXPECT_TRUE(drags_.empty());
  EXPECT_EQ(messages_, (std::vector<std::string>{R"({"drag":"drop"})"}));
}

TEST(WinWebViewDrops, AViewWithoutDropsTakesNoneFromOutsideAndIgnoresReports) {
  FakeView* fake = fake_view_new();
  std::vector<std::string> messages;
  ViewHooks hooks;
  hooks.on_message = [&](const std::string& text, const std::string&) { messages.push_back(text); };
  ViewTokens tokens;
  ASSERT_EQ(attach_view(fake_environment(fake), fake_view(fake), ViewOptions{}, hooks, tokens), S_OK);
  const wchar_t* const files[] = {L"C:\\x"};
  ASSERT_EQ(fake_fire_message_with_files(fake, 0, L"https://corvane.localhost/", LR"({"drag":"drop","position":{"x":1,"y":1}})",
                                         files, 1),
            S_OK);
  EXPECT_TRUE(messages.empty());

  EXPECT_EQ(fake_external_drop(fake), -1);
  ASSERT_EQ(set_external_drop(fake_controller(fake), false), S_OK);
  EXPECT_EQ(fake_external_drop(fake), 0);
  ASSERT_EQ(set_external_drop(fake_controller(fake), true), S_OK);
  EXPECT_EQ(fake_external_drop(fake), 1);
  // A runtime too old to be told says so.
  fake_lack_controller4(fake);
  EXPECT_EQ(set_external_drop(fake_controller(fake), false), E_NOINTERFACE);
  EXPECT_EQ(fake_external_drop(fake), 1);
}

TEST_F(WinWebViewTest, PageScriptLabelsTheTopDocumentOfTheOriginOnly) {
  const std::string script = narrow(fake_document_script(fake_));
  EXPECT_NE(script.find("window !== window.top || location.origin !== \"https://corvane.localhost\") return;"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("'__CORVANE_WINDOW_LABEL__', { value: \"main\""), std::string::npos) << script;
  EXPECT_EQ(script.find("__CORVANE_NO_WEB_FONTS__"), std::string::npos);
  EXPECT_NE(narrow(page_script("main", true)).find("window.__CORVANE_NO_WEB_FONTS__ = true;"), std::string::npos);
  // A label is placed as a string literal, whatever it holds (the bridge's own quoting).
  const std::string odd = narrow(page_script("a\"b\\c\n</script>\xe2\x80\xa8"));
  EXPECT_NE(odd.find(R"("a\"b\\c\n\u003c/script>\u2028")"), std::string::npos) << odd;
}

TEST_F(WinWebViewTest, NavigationStaysOnTheOwnOriginAndFollowedLinksGoToTheBrowser) {
  struct Case {
    int frame;
    const wchar_t* uri;
    BOOL user;
    bool cancelled;
    bool opened;
  };
  const Case cases[] = {
      {0, L"https://corvane.localhost/index.html", FALSE, false, false},
      {0, L"about:blank", FALSE, false, false},
      {0, L"https://docs.example.com/guide", TRUE, true, true},
      {0, L"https://docs.example.com/redirected", FALSE, true, false},
      {0, L"file:///C:/Windows/win.ini", TRUE, true, false},
      {0, L"javascript:alert(1)", TRUE, true, false},
      {1, L"https://ads.example.com/frame", FALSE, true, false},
      {1, L"https://corvane.localhost/frame.html", FALSE, false, false},
  };
  for (const auto& c : cases) {
    opened_.clear();
    BOOL cancelled = FALSE;
    ASSERT_EQ(fake_fire_navigation(fake_, c.frame, c.uri, c.user, &cancelled), S_OK);
    EXPECT_EQ(cancelled != FALSE, c.cancelled) << narrow(c.uri);
    EXPECT_EQ(opened_.size(), c.opened ? 1u : 0u) << narrow(c.uri);
  }
}

TEST_F(WinWebViewTest, NewWindowsAreNeverOpenedAndWebAddressesGoToTheBrowser) {
  BOOL handled = FALSE;
  ASSERT_EQ(fake_fire_new_window(fake_, L"https://example.com/pricing", &handled), S_OK);
  EXPECT_TRUE(handled);
  ASSERT_EQ(opened_, (std::vector<std::string>{"https://example.com/pricing"}));
  handled = FALSE;
  ASSERT_EQ(fake_fire_new_window(fake_, L"https://corvane.localhost/index.html", &handled), S_OK);
  EXPECT_TRUE(handled);
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(WinWebViewTest, ContextMenuKeepsOnlyEditingItemsWhereTheyApply) {
  const wchar_t* const menu[] = {L"back", L"forward", L"reload", L"|", L"cut", L"copy", L"paste", L"|", L">", L"|",
                                 L"selectAll", L"|", L"print", L"inspectElement"};
  struct Case {
    BOOL editable, selection;
    const char* left;
    bool handled;
  };
  const Case cases[] = {
      {FALSE, FALSE, "", true},
      {FALSE, TRUE, "copy", false},
      {TRUE, FALSE, "cut,copy,paste,|,selectAll", false},
  };
  for (const auto& c : cases) {
    wchar_t left[512];
    BOOL handled = FALSE;
    ASSERT_EQ(fake_fire_context_menu(fake_, menu, 14, c.editable, c.selection, left, 512, &handled), S_OK);
    EXPECT_EQ(narrow(left), c.left);
    EXPECT_EQ(handled != FALSE, c.handled) << c.left;
  }
}

TEST_F(WinWebViewTest, AFailedWebProcessReloadsAndAFailedBrowserRecreatesTheView) {
  ASSERT_EQ(fake_fire_process_failed(fake_, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED), S_OK);
  EXPECT_EQ(fake_reloads(fake_), 1);
  ASSERT_EQ(fake_fire_process_failed(fake_, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE), S_OK);
  EXPECT_EQ(fake_reloads(fake_), 2);
  // A helper process (GPU, utility) failing leaves the page as it is.
  ASSERT_EQ(fake_fire_process_failed(fake_, COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED), S_OK);
  EXPECT_EQ(fake_reloads(fake_), 2);
  EXPECT_EQ(recreated_, 0);
  ASSERT_EQ(fake_fire_process_failed(fake_, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED), S_OK);
  EXPECT_EQ(recreated_, 1);
  EXPECT_EQ(fake_reloads(fake_), 2);
}

// The save dialog runs a loop of its own: never inside the event. The handler takes the event's
// deferral and returns; the user's choice completes it.
TEST_F(WinWebViewTest, DownloadsWaitOnTheirDeferralAndGoWhereTheUserChoosesOrAreCancelled) {
  wchar_t result[MAX_PATH];
  BOOL cancelled = FALSE, handled = FALSE;
  ASSERT_EQ(fake_fire_download(fake_, L"C:\\Users\\u\\Downloads\\report.csv", result, MAX_PATH, &cancelled, &handled), S_OK);
  EXPECT_EQ(suggested_, L"C:\\Users\\u\\Downloads\\report.csv");
  EXPECT_TRUE(handled);  // the runtime's own download bar stays away
  EXPECT_FALSE(cancelled);
  // Returned with the deferral taken and not completed: nothing is decided yet.
  EXPECT_EQ(fake_download_state(fake_, result, MAX_PATH, &cancelled, &handled), 0);
  ASSERT_TRUE(decide_);
  decide_(L"D:\\下载\\report.csv");
  EXPECT_EQ(fake_download_state(fake_, result, MAX_PATH, &cancelled, &handled), 1);
  EXPECT_EQ(std::wstring(result), L"D:\\下载\\report.csv");
  EXPECT_FALSE(cancelled);
  decide_(L"D:\\again.csv");  // decided once
  EXPECT_EQ(fake_download_state(fake_, result, MAX_PATH, &cancelled, &handled), 1);
  EXPECT_EQ(std::wstring(result), L"D:\\下载\\report.csv");

  // The user cancels; and a decision dropped without an answer cancels and completes too.
  ASSERT_EQ(fake_fire_download(fake_, L"C:\\x.bin", result, MAX_PATH, &cancelled, &handled), S_OK);
  decide_(std::nullopt);
  EXPECT_EQ(fake_download_state(fake_, result, MAX_PATH, &cancelled, &handled), 1);
  EXPECT_TRUE(cancelled);
  ASSERT_EQ(fake_fire_download(fake_, L"C:\\y.bin", result, MAX_PATH, &cancelled, &handled), S_OK);
  EXPECT_EQ(fake_download_state(fake_, result, MAX_PATH, &cancelled, &handled), 0);
  decide_ = nullptr;
  EXPECT_EQ(fake_download_state(fake_, result, MAX_PATH, &cancelled, &handled), 1);
  EXPECT_TRUE(cancelled);
}

TEST(WinWebOrigin, OwnOriginAndItsPaths) {
  struct Case {
    const char* uri;
    bool own;
    const char* path;
  };
  const Case cases[] = {
      {"https://corvane.localhost", true, "/"},
      {"https://corvane.localhost/", true, "/"},
      {"HTTPS://Corvane.Localhost/a/b.js?x=1", true, "/a/b.js?x=1"},
      {"https://corvane.localhost?x", true, "/?x"},
      {"https://corvane.localhost:8443/", false, nullptr},
      {"https://corvane.localhostx/", false, nullptr},
      {"https://user@corvane.localhost/", false, nullptr},
      {"corvane://localhost/", false, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_web_origin(c.uri), c.own) << c.uri;
    if (c.own) {
      EXPECT_EQ(own_origin_path(c.uri), c.path) << c.uri;
    }
  }
}

}  // namespace
}  // namespace corvane::platform::win
