// The bridge's protocol, whatever the web engine: calls read from the page's text, answers and
// events written as scripts, which a real JavaScript engine then runs as the page would.
#include "platform/bridge_protocol.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

namespace corvane::platform {
namespace {

TEST(BridgeProtocol, CallsNeedAnIdAStringCommandAndAnObjectOfArguments) {
  auto m = decode_page_call(R"({"id":"a1-7","cmd":"get_install_root","args":{"b":1,"a":[true]}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->id, R"("a1-7")");
  EXPECT_EQ(m->cmd, "get_install_root");
  EXPECT_EQ(m->args_json, R"({"a":[true],"b":1})");
  for (const char* no_args : {R"({"id":1,"cmd":"x"})", R"({"id":1,"cmd":"x","args":null})"}) {
    auto n = decode_page_call(no_args);
    ASSERT_TRUE(n) << no_args;
    EXPECT_EQ(n->args_json, "{}");
    EXPECT_EQ(n->id, "1");
  }
  // The id is written back into a script: only integers JavaScript holds exactly and short texts.
  struct IdCase {
    const char* message;
    const char* id;  // nullptr: none that can be answered
  };
  const std::string long_id = R"({"cmd":"x","id":")" + std::string(kCallIdLimit + 1, 'a') + R"("})";
  const std::string longest_id = R"({"cmd":"x","id":")" + std::string(kCallIdLimit, 'a') + R"("})";
  const std::string longest_json = "\"" + std::string(kCallIdLimit, 'a') + "\"";
  const std::vector<IdCase> ids = {
      {R"({"cmd":"x","id":9007199254740991})", "9007199254740991"},
      {R"({"cmd":"x","id":-3})", "-3"},
      {R"({"cmd":"x","id":4.0})", "4"},
      {R"({"cmd":"x","id":"</script>\u2028"})", R"("\u003c/script>\u2028")"},
      {longest_id.c_str(), longest_json.c_str()},
      {R"({"cmd":"x","id":9007199254740993})", nullptr},
      {R"({"cmd":"x","id":1.5})", nullptr},
      {R"({"cmd":"x","id":""})", nullptr},
      {R"({"cmd":"x","id":null})", nullptr},
      {R"({"cmd":"x","id":[1]})", nullptr},
      {R"({"cmd":"x","id":true})", nullptr},
      {R"({"cmd":"x"})", nullptr},
      {long_id.c_str(), nullptr},
  };
  for (const auto& c : ids) {
    auto call = decode_page_call(c.message);
    auto id = readable_call_id(c.message);
    if (c.id == nullptr) {
      EXPECT_FALSE(call) << c.message;
      EXPECT_FALSE(id) << c.message;
    } else {
      ASSERT_TRUE(call) << c.message << ": " << call.error();
      EXPECT_EQ(call->id, c.id);
      EXPECT_EQ(id, std::optional<std::string>(c.id));
    }
  }
  // A refused call that names itself is answered with the refusal.
  for (const char* bad : {R"({"id":2,"args":{}})", R"({"id":2,"cmd":5})", R"({"id":2,"cmd":"x","args":[1]})",
                          R"({"id":2,"cmd":"x","args":"a"})"}) {
    EXPECT_FALSE(decode_page_call(bad)) << bad;
    EXPECT_EQ(readable_call_id(bad), std::optional<std::string>("2")) << bad;
  }
  for (const char* junk : {"", "null", "[]", R"("get_install_root")", "{", "[{\"id\":1,\"cmd\":\"x\"}]"}) {
    EXPECT_FALSE(decode_page_call(junk)) << junk;
    EXPECT_FALSE(readable_call_id(junk)) << junk;
  }
}

// A page in a JavaScript engine of its own: the resolver and dispatcher record what the
// scripts hand them, and the checks run there too (so lone surrogates are compared as they are).
class Page {
 public:
  Page() : context_(jsc_context_new()) {
    run(R"(var window = globalThis; var got = [];
           window.__corvaneAnswer = (id, ok, text) => got.push({id, ok, text, value: ok ? JSON.parse(text) : undefined});
           window.__corvaneEvent = (name, payload) => got.push({name, payload});)");
  }
  ~Page() { g_object_unref(context_); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Runs `script`; the text of its exception, if it threw.
  std::string run(const std::string& script) {
    JSCValue* v = jsc_context_evaluate(context_, script.data(), static_cast<gssize>(script.size()));
    if (v != nullptr) g_object_unref(v);
    JSCException* e = jsc_context_get_exception(context_);
    std::string text = e != nullptr ? jsc_exception_get_message(e) : "";
    jsc_context_clear_exception(context_);
    return text;
  }
  // The string value of `expression` (for a message, as JSON.stringify writes it).
  std::string text(const std::string& expression) {
    JSCValue* v = jsc_context_evaluate(context_, expression.data(), static_cast<gssize>(expression.size()));
    char* raw = v != nullptr ? jsc_value_to_string(v) : nullptr;
    std::string out = raw != nullptr ? raw : "";
    g_free(raw);
    if (v != nullptr) g_object_unref(v);
    jsc_context_clear_exception(context_);
    return out;
  }
  bool check(const std::string& expression) {
    JSCValue* v = jsc_context_evaluate(context_, expression.data(), static_cast<gssize>(expression.size()));
    const bool yes = v != nullptr && jsc_value_to_boolean(v);
    if (v != nullptr) g_object_unref(v);
    jsc_context_clear_exception(context_);
    return yes;
  }

 private:
  JSCContext* context_;
};

struct Awkward {
  const char* name;
  std::string json;      // the answer's JSON text as the back end writes it
  std::string expected;  // a JavaScript expression of the value the page must see
};

std::vector<Awkward> awkward_answers() {
  return {
      {"16 MiB", "\"" + std::string(16u << 20, 'x') + "\"", "'x'.repeat(16 * 1024 * 1024)"},
      {"separators raw", "\"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\"", "'a\\u2028b\\u2029c'"},
      {"separators escaped", R"("a\u2028b\u2029c")", "'a\\u2028b\\u2029c'"},
      {"closing script tag", R"({"t":"</script><script>alert(1)</script>"})", "({t: '</' + 'script><script>alert(1)</' + 'script>'})"},
      {"quotes and backslashes", R"(["\"","'","\\","\\\"","\\\\n"])", R"(['"', "'", '\\', '\\"', '\\\\n'])"},
      {"lone surrogate escapes", R"(["\ud800","x\udfffy","\ud83d\ude00"])", "['\\ud800', 'x\\udfffy', '\\u{1f600}']"},
      {"NUL escapes", R"({"a\u0000b":"\u0000"})", "({'a\\u0000b': '\\u0000'})"},
      {"Chinese and emoji", "\"页面意外退出 \xF0\x9F\x98\x80\"", "'页面意外退出 \\u{1f600}'"},
      {"the prototype key", R"({"__proto__":{"x":1}})", "JSON.parse('{\"__proto__\":{\"x\":1}}')"},
      {"empty means null", "", "null"},
  };
}

TEST(BridgeProtocol, AnswersOfAnySizeAndAnyCharactersArriveUnchanged) {
  for (const auto& c : awkward_answers()) {
    Page page;
    const std::string script = answer_value_script(R"("d0-1")", c.json);
    // The script is plain, valid text wherever it is placed.
    EXPECT_EQ(script.find("</script"), std::string::npos) << c.name;
    EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos) << c.name;
    EXPECT_EQ(script.find('\0'), std::string::npos) << c.name;
    ASSERT_EQ(page.run(script), "") << c.name;
    const std::string same = "((a, b) => { const eq = (x, y) => x === y || (typeof x === 'object' && x !== null && "
                             "typeof y === 'object' && y !== null && Object.getPrototypeOf(x) === Object.getPrototypeOf(y) && "
                             "Object.keys(x).length === Object.keys(y).length && Object.keys(x).every((k) => eq(x[k], y[k]))); "
                             "return eq(a, b); })";
    EXPECT_TRUE(page.check("got.length === 1 && got[0].id === 'd0-1' && got[0].ok === true && " + same + "(got[0].value, " +
                           c.expected + ")"))
        << c.name;
  }
}

TEST(BridgeProtocol, ErrorsAndEventsTravelAsTextOnTheSameRoad) {
  Page page;
  const std::string nasty = "命令 </script> \"引号\" \\ \xE2\x80\xA8 \x01";
  std::string nul_text = "a";
  nul_text += '\0';
  nul_text += "b";
  // Bytes that are not UTF-8 become U+FFFD instead of breaking the script.
  ASSERT_EQ(page.run(answer_error_script("7", nasty) + answer_error_script("8", nul_text) +
                     answer_error_script("9", "bad \xC3\x28 \xED\xA0\x80 \xF8")),
            "");
  ASSERT_EQ(page.run(event_script("corvane://drag-drop", R"({"paths":["</script>\u2028"],"n":[1]})")), "");
  ASSERT_EQ(page.run(event_script("e\"v", "")), "");
  EXPECT_TRUE(page.check("got.length === 5"));
  EXPECT_TRUE(page.check("got[0].id === 7 && got[0].ok === false && got[0].text === '命令 </' + 'script> \"引号\" \\\\ \\u2028 \\u0001'"));
  EXPECT_TRUE(page.check("got[1].id === 8 && got[1].text === 'a\\u0000b'"));
  EXPECT_TRUE(page.check("got[2].text === 'bad \\ufffd( \\ufffd\\ufffd\\ufffd \\ufffd'"));
  EXPECT_TRUE(page.check("got[3].name === 'corvane://drag-drop' && got[3].payload.paths[0] === '</' + 'script>\\u2028' && got[3].payload.n[0] === 1"));
  EXPECT_TRUE(page.check("got[4].name === 'e\"v' && got[4].payload === null"));
}

// The messages the page really sends that the parser cannot read, written by the engine itself
// from the transport's message object: each is answered to its call with a Chinese reason.
TEST(BridgeProtocol, AMessageTheParserRefusesIsAnsweredToItsCall) {
  struct Case {
    const char* name;
    std::string message;  // the message object, as the page's script holds it
    const char* reason;   // what the page then reads
  };
  const Case cases[] = {
      {"a lone surrogate", "{id: 'd0-9', cmd: 'save', args: {text: 'a\\ud800b'}}", "消息无效：不是可以读取的 JSON 文本"},
      {"a lone low surrogate, the id last", "{cmd: 'save', args: {text: '\\udfff'}, id: 'd0-9'}",
       "消息无效：不是可以读取的 JSON 文本"},
      {"513 levels", "{id: 'd0-9', cmd: 'save', args: {deep: JSON.parse('['.repeat(600) + ']'.repeat(600))}}",
       "消息无效：JSON 嵌套层级超过 512（第 1 行，第 552 列）"},
  };
  for (const auto& c : cases) {
    Page page;
    const std::string message = page.text("JSON.stringify(" + c.message + ")");
    ASSERT_FALSE(message.empty()) << c.name;
    auto call = decode_page_call(message);
    ASSERT_FALSE(call) << c.name;
    EXPECT_EQ(call.error(), c.reason) << c.name;
    const auto id = readable_call_id(message);
    ASSERT_EQ(id, std::optional<std::string>(R"("d0-9")")) << c.name << ": " << message.substr(0, 80);
    ASSERT_EQ(page.run(answer_error_script(*id, call.error())), "") << c.name;
    EXPECT_TRUE(page.check(std::string("got.length === 1 && got[0].id === 'd0-9' && got[0].ok === false && got[0].text === '") +
                           c.reason + "'"))
        << c.name;
  }
}

TEST(BridgeProtocol, TheIdIsReadOnItsOwnWhereTheRestCannotBeParsed) {
  struct Case {
    std::string message;
    const char* id;  // nullptr: none
  };
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::vector<Case> cases = {
      {R"({"id":7,"cmd":"x","args":{"t":"\\ud800"}})", "7"},  // an escaped backslash: this one parses
      {R"({"id":7,"cmd":"x","args":{"t":"\ud800"}})", "7"},
      {R"( { "args" : {"id":1,"t":"\ud800"} , "id" : "a-2" } )", R"("a-2")"},
      {R"({"cmd":"x","args":["id",{"id":3}],"t":"\ud800","id":4})", "4"},
      {R"({"cmd":"x","args":{"t":"\ud800"},"i\u0064":5})", "5"},
      {R"({"a":"\"id\":6","t":"\ud800"})", nullptr},
      {R"({"cmd":"x","args":{"t":"\ud800"}})", nullptr},
      {R"({"id":[1],"t":"\ud800"})", nullptr},
      {R"({"id":1.5,"t":"\ud800"})", nullptr},
      {R"({"id":"","t":"\ud800"})", nullptr},
      {R"([{"id":1,"t":"\ud800"}])", nullptr},
      {R"({"id":"unterminated)", nullptr},
      {R"({"id":8,"cmd":"x","args":)" + deep + "}", "8"},
      {R"({"cmd":"x","args":)" + deep + R"(,"id":"z"})", R"("z")"},
  };
  for (const auto& c : cases) {
    const auto id = readable_call_id(c.message);
    if (c.id == nullptr) EXPECT_FALSE(id) << c.message.substr(0, 80);
    else EXPECT_EQ(id, std::optional<std::string>(c.id)) << c.message.substr(0, 80);
  }
}

TEST(BridgeProtocol, AScriptReachesOnlyAResolverThatExists) {
  // A page without the transport (a notice, a page still loading) evaluates the scripts harmlessly.
  JSCContext* context = jsc_context_new();
  for (const std::string& script : {answer_value_script("1", "{}"), answer_error_script("1", "x"), event_script("e", "1")}) {
    const std::string wrapped = "var window = globalThis;" + script;
    JSCValue* v = jsc_context_evaluate(context, wrapped.data(), static_cast<gssize>(wrapped.size()));
    if (v != nullptr) g_object_unref(v);
    EXPECT_EQ(jsc_context_get_exception(context), nullptr) << script;
    jsc_context_clear_exception(context);
  }
  g_object_unref(context);
}

}  // namespace
}  // namespace corvane::platform
