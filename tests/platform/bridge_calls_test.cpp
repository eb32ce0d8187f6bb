// The page-call handling both desktops share, against a host that records what it is asked.
#include "platform/bridge_calls.h"

#include <gtest/gtest.h>

#include "platform/bridge_protocol.h"

namespace corvane::platform {
namespace {

TEST(PageOrigin, TheOriginAndWhatLiesUnderItInAnyCase) {
  struct Case {
    const char* uri;
    const char* origin;
    bool own;
  };
  const Case cases[] = {
      {"corvane://localhost/index.html?balance-alert=1", "corvane://localhost", true},
      {"corvane://localhost", "corvane://localhost", true},
      {"corvane://localhost#top", "corvane://localhost", true},
      {"corvane://localhost.evil.com/index.html", "corvane://localhost", false},
      {"corvane://localhost:8080/", "corvane://localhost", false},
      {"https://corvane.localhost/a.js", "https://corvane.localhost", true},
      {"HTTPS://Corvane.Localhost/", "https://corvane.localhost", true},
      {"https://corvane.localhost@evil.example/", "https://corvane.localhost", false},
      {"https://corvane.localhos", "https://corvane.localhost", false},
      {"about:blank", "https://corvane.localhost", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_origin_uri(c.uri, c.origin), c.own) << c.uri;
  EXPECT_TRUE(accepts_page_call("https://corvane.localhost/index.html", true, "https://corvane.localhost"));
  EXPECT_FALSE(accepts_page_call("https://corvane.localhost/index.html", false, "https://corvane.localhost"));
  EXPECT_FALSE(accepts_page_call("https://evil.example/", true, "https://corvane.localhost"));
}

TEST(PageCallArguments, DialogOptionsAndZoomAsThePageSendsThem) {
  const OpenDialogOptions nested = dialog_options(
      R"({"options":{"title":"选择文件夹","directory":true,"multiple":"yes","filters":[{"name":"JSON","extensions":["json",3]},7]}})");
  EXPECT_EQ(nested.title, "选择文件夹");
  EXPECT_TRUE(nested.directory);
  EXPECT_FALSE(nested.multiple);  // not a boolean: the default
  ASSERT_EQ(nested.filters.size(), 1u);
  EXPECT_EQ(nested.filters[0].extensions, std::vector<std::string>{"json"});
  const OpenDialogOptions flat = dialog_options(R"({"title":"t","multiple":true})");
  EXPECT_EQ(flat.title, "t");
  EXPECT_TRUE(flat.multiple);
  for (const char* bad : {"", "[]", "{not json", R"({"title":5})"}) EXPECT_TRUE(dialog_options(bad).title.empty()) << bad;

  EXPECT_EQ(zoom_value(R"({"value":1.25})"), 1.25);
  EXPECT_EQ(zoom_value(R"({"value":10})"), 10.0);
  for (const char* bad : {R"({"value":0})", R"({"value":-1})", R"({"value":10.5})", R"({"value":"2"})", "{}", "[1]"}) {
    EXPECT_FALSE(zoom_value(bad)) << bad;
  }

  OpenDialogOptions many;
  many.multiple = true;
  EXPECT_EQ(dialog_answer(std::nullopt, many).body, "null");
  EXPECT_EQ(dialog_answer(std::vector<std::string>{"C:\\a", "D:\\项目"}, many).body, R"(["C:\\a","D:\\项目"])");
  EXPECT_EQ(dialog_answer(std::vector<std::string>{"C:\\a"}, OpenDialogOptions{}).body, R"("C:\\a")");
}

class PageCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.product_name = "Corvane";
    app_.version = "1.0.18";
    app_.identifier = "com.corvane.desktop";
    app_.allows = [](const std::string& label, const std::string& operation) {
      return label == "main" || operation == "app:version";
    };
    callbacks_.invoke = [this](CommandCall call) {
      if (call.name == "missing") return false;
      commands_.push_back(call.name + " " + call.args_json);
      call.respond(Reply::value("true"));
      return true;
    };
    host_.app = &app_;
    host_.callbacks = &callbacks_;
    host_.emit = [this](const std::string& event, const std::string& payload) -> Status {
      emitted_.push_back(event + " " + payload);
      return {};
    };
    host_.open_dialog = [this](const OpenDialogOptions& options, Responder respond) {
      dialogs_.push_back(options.title);
      respond(dialog_answer(std::vector<std::string>{"C:\\x"}, options));
    };
    host_.ask = [](const std::string&, const std::string&, Responder respond) { respond(Reply::value("true")); };
    host_.set_zoom = [this](double factor) -> Status {
      zoom_ = factor;
      return {};
    };
  }

  // The answers of one call, as (id, ok, body).
  std::vector<std::string> call(const std::string& text, const std::string& label = "main", bool top = true,
                                const std::string& uri = "https://corvane.localhost/index.html") {
    std::vector<std::string> answers;
    PageCallSource source{label, uri, top, "https://corvane.localhost"};
    handle_page_call(source, text,
                     [&](const std::string& id) -> Responder {
                       return [&answers, id](Reply r) { answers.push_back(id + (r.ok ? " ok " : " error ") + r.body); };
                     },
                     host_);
    return answers;
  }

  AppDescription app_;
  AppCallbacks callbacks_;
  PageCallHost host_;
  std::vector<std::string> commands_, emitted_, dialogs_;
  double zoom_ = 0;
};

TEST_F(PageCallTest, CommandsAndPlatformOperationsAreAnsweredOnce) {
  using V = std::vector<std::string>;
  EXPECT_EQ(call(R"({"id":1,"cmd":"detect_all"})"), V{"1 ok true"});
  EXPECT_EQ(commands_, V{"detect_all {}"});
  EXPECT_EQ(call(R"({"id":2,"cmd":"missing"})"), V{"2 error command missing not found"});
  EXPECT_EQ(call(R"({"id":3,"cmd":"plugin:app|name"})"), V{"3 ok \"Corvane\""});
  EXPECT_EQ(call(R"({"id":4,"cmd":"plugin:webview|set_webview_zoom","args":{"value":1.5}})"), V{"4 ok null"});
  EXPECT_EQ(zoom_, 1.5);
  EXPECT_EQ(call(R"({"id":5,"cmd":"plugin:webview|set_webview_zoom","args":{"value":99}})"), V{"5 error invalid zoom value"});
  EXPECT_EQ(call(R"({"id":6,"cmd":"plugin:dialog|open","args":{"options":{"title":"选"}}})"), V{"6 ok \"C:\\\\x\""});
  EXPECT_EQ(dialogs_, V{"选"});
  EXPECT_EQ(call(R"({"id":7,"cmd":"plugin:event|emit","args":{"event":"corvane:x","payload":{"a":1}}})"), V{"7 ok null"});
  EXPECT_EQ(emitted_, V{"corvane:x {\"a\":1}"});
  EXPECT_EQ(call(R"({"id":8,"cmd":"plugin:event|emit","args":{}})"), V{"8 error event:emit needs an event name"});
  EXPECT_EQ(call(R"({"id":9,"cmd":"plugin:shell|open"})"), V{"9 error unsupported platform operation: shell:open"});
  // The window's grant decides.
  EXPECT_EQ(call(R"({"id":10,"cmd":"plugin:app|name"})", "balance-alert"),
            V{"10 error app:name not allowed on window balance-alert"});
  EXPECT_EQ(call(R"({"id":11,"cmd":"plugin:app|version"})", "balance-alert"), V{"11 ok \"1.0.18\""});
}

TEST_F(PageCallTest, OnlyTheTopFrameOfTheOwnOriginReachesTheProgram) {
  using V = std::vector<std::string>;
  // Another origin's document is refused with an answer; a frame's message gets none (its id
  // may well be one the top document uses).
  EXPECT_EQ(call(R"({"id":1,"cmd":"detect_all"})", "main", true, "https://evil.example/"),
            V{"1 error commands are accepted only from the program's own pages"});
  EXPECT_EQ(call(R"({"id":2,"cmd":"detect_all"})", "main", false), V{});
  EXPECT_EQ(call(R"({"id":3,"cmd":"plugin:app|name"})", "main", false), V{});
  EXPECT_TRUE(commands_.empty());
  // Malformed calls: answered when they carry a usable id, dropped otherwise.
  EXPECT_EQ(call(R"({"id":4,"cmd":1})"), V{"4 error 消息无效：cmd 应为文本"});
  // What the parser cannot read (a lone surrogate escape, nesting past the limit) is answered too.
  EXPECT_EQ(call(R"({"id":"d0-5","cmd":"save_model_config","args":{"name":"a\ud800b"}})"),
            V{"\"d0-5\" error 消息无效：不是可以读取的 JSON 文本"});
  const std::string deep = R"({"id":6,"cmd":"write_claude_config","args":{"snapshot":)" + std::string(520, '[') + std::string(520, ']') + "}}";
  EXPECT_EQ(call(deep), V{"6 error 消息无效：JSON 嵌套层级超过 512（第 1 行，第 566 列）"});
  EXPECT_EQ(call(R"({"cmd":"detect_all"})"), V{});
  EXPECT_EQ(call("not json"), V{});
  EXPECT_TRUE(commands_.empty());
}

}  // namespace
}  // namespace corvane::platform
