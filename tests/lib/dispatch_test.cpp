// The catalogue and the dispatcher: exact names, the live set, failing bodies.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "lib/catalogue.h"
#include "lib/dispatch.h"

namespace corvane {
namespace {
using nlohmann::json;
using namespace std::chrono_literals;

// Calls the dispatcher with a call of its own and waits for the answer (if any).
struct Outcome {
  bool accepted = false;
  std::optional<platform::Reply> reply;
};

Outcome invoke(const std::string& name, const std::string& args = "{}") {
  auto promise = std::make_shared<std::promise<platform::Reply>>();
  auto future = promise->get_future();
  AppHandle app;  // no desktop: nothing these calls reach needs one
  Outcome out;
  out.accepted = invoke_handler(app, platform::CommandCall{"main", name, args, [promise](platform::Reply r) {
                                                            promise->set_value(std::move(r));
                                                          }});
  if (future.wait_for(out.accepted ? 10s : 50ms) == std::future_status::ready) out.reply = future.get();
  return out;
}

platform::Reply run_row(const CommandRow& row, const std::string& args = "{}") {
  auto promise = std::make_shared<std::promise<platform::Reply>>();
  auto future = promise->get_future();
  dispatch_row(row, AppHandle{},
               platform::CommandCall{"main", std::string(row.name), args,
                                     [promise](platform::Reply r) { promise->set_value(std::move(r)); }});
  if (future.wait_for(10s) != std::future_status::ready) return platform::Reply::error("no answer");
  return future.get();
}

TEST(Catalogue, SixtySixUniqueNamesByMode) {
  std::set<std::string_view> names;
  int sync = 0, async = 0, blocking = 0;
  for (const CommandRow& r : catalogue()) {
    EXPECT_TRUE(names.insert(r.name).second) << "twice: " << r.name;
    EXPECT_GE(r.name.size(), 10u) << r.name;
    EXPECT_LE(r.name.size(), 35u) << r.name;
    sync += r.mode == Mode::Sync;
    async += r.mode == Mode::Async;
    blocking += r.mode == Mode::Blocking;
    if (r.mode == Mode::Sync) {
      EXPECT_TRUE(r.args.empty()) << r.name << " takes no page argument";
    }
    std::set<std::string_view> keys;
    for (const ArgSpec& a : r.args) EXPECT_TRUE(keys.insert(a.key).second) << r.name << " " << a.key;
  }
  EXPECT_EQ(names.size(), 66u);
  EXPECT_EQ(sync, 5);
  EXPECT_EQ(async, 17);
  EXPECT_EQ(blocking, 44);
  const std::set<std::string_view> sync_names = {"authorize_pellow_balance", "read_pellow_balance_auth",
                                                 "read_balance_alert", "dismiss_balance_alert", "open_balance_home"};
  for (const auto& n : sync_names) EXPECT_EQ(find_command_row(n)->mode, Mode::Sync) << n;
}

TEST(Dispatch, OnlyExactNamesAreCommands) {
  for (const char* name : {"Detect_all", "DETECT_ALL", "detect_all ", " detect_all", "detect_al", "detect_all\n",
                           "get_install_root ", "Get_install_root", "get_install", "plugin:dialog|open", "",
                           "a_name_that_is_far_too_long_to_be_any_command_at_all"}) {
    EXPECT_EQ(find_command_row(name), nullptr) << name;
    const Outcome out = invoke(name);
    EXPECT_FALSE(out.accepted) << name;
    EXPECT_FALSE(out.reply.has_value()) << "answered although not a command: " << name;
  }
  EXPECT_EQ(command_not_found_text("Detect_all"), "command Detect_all not found");
}

TEST(Dispatch, TheLiveSetIsTheRowsWithABody) {
  for (const CommandRow& r : catalogue()) {
    SCOPED_TRACE(std::string(r.name));
    EXPECT_EQ(find_command_row(r.name), &r);
    EXPECT_EQ(find_live_command(r.name) != nullptr, r.body != nullptr);
    if (r.body == nullptr) {
      // Not live yet: refused like any unknown name, nothing answered.
      const Outcome out = invoke(std::string(r.name));
      EXPECT_FALSE(out.accepted);
      EXPECT_FALSE(out.reply.has_value());
    } else if (!r.args.empty() && r.args.front().kind != ArgKind::OptionalText &&
               r.args.front().kind != ArgKind::OptionalValue && r.args.front().kind != ArgKind::OptionalU64 &&
               r.args.front().kind != ArgKind::OptionalU32 && r.mode != Mode::Sync) {
      // Live, and its first argument is required: the dispatcher accepts the name and the
      // call ends on the missing key before any work starts.
      const Outcome out = invoke(std::string(r.name), "{}");
      EXPECT_TRUE(out.accepted);
      ASSERT_TRUE(out.reply.has_value());
      EXPECT_FALSE(out.reply->ok);
      EXPECT_EQ(out.reply->body.rfind("invalid args `" + std::string(r.args.front().key) + "` for command `" +
                                          std::string(r.name) + "`",
                                      0),
                0u)
          << out.reply->body;
    }
  }
}

Answer body_throws_std(const Invocation&) { throw std::runtime_error("disk on fire"); }
Answer body_throws_other(const Invocation&) { throw 42; }
Answer body_echo(const Invocation& call) { return answer(json{{"id", call.args.text("id")}}); }
Answer body_fails(const Invocation&) { return fail("安装失败"); }
Answer body_args_count(const Invocation&) { return answer_null(); }

TEST(Dispatch, ABodyThatThrowsAnswersTheFailureAndLaterCallsWork) {
  for (Mode mode : {Mode::Sync, Mode::Async, Mode::Blocking}) {
    const CommandRow thrower{"test_thrower", {}, mode, &body_throws_std};
    const CommandRow other{"test_thrower_2", {}, mode, &body_throws_other};
    const CommandRow echo{"test_echo_cmd", {{"id", ArgKind::Text}}, mode == Mode::Sync ? Mode::Async : mode,
                          &body_echo};

    auto failed = run_row(thrower);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.body, "task panicked: disk on fire");
    auto failed_other = run_row(other);
    EXPECT_FALSE(failed_other.ok);
    EXPECT_EQ(failed_other.body.rfind("task panicked", 0), 0u);

    for (int i = 0; i < 3; ++i) {
      auto ok = run_row(echo, R"({"id":"node","extra":[1,2]})");
      EXPECT_TRUE(ok.ok) << ok.body;
      EXPECT_EQ(ok.body, R"({"id":"node"})");
    }
  }
}

TEST(Dispatch, ErrorsOfTheWorkAreAnsweredUnchanged) {
  const CommandRow row{"test_failing", {}, Mode::Blocking, &body_fails};
  auto reply = run_row(row);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "安装失败");
}

Answer body_fails_with_stray_bytes(const Invocation&) { return fail("解析失败：last read: '\xEF' \xC3("); }
Answer body_throws_stray_bytes(const Invocation&) { throw std::runtime_error("bad \xFF byte"); }
Answer body_value_with_stray_bytes(const Invocation&) { return std::string("\"a\xFE\""); }

// Texts that quote stray bytes (a parser's message, a child's output) leave as valid UTF-8:
// each invalid byte becomes U+FFFD, everything else is kept.
TEST(Dispatch, EveryAnswerLeavesAsValidUtf8) {
  struct Case {
    Answer (*body)(const Invocation&);
    bool ok;
    const char* expected;
  };
  for (const Case& c : {Case{&body_fails_with_stray_bytes, false, "解析失败：last read: '\xEF\xBF\xBD' \xEF\xBF\xBD("},
                        Case{&body_throws_stray_bytes, false, "task panicked: bad \xEF\xBF\xBD byte"},
                        Case{&body_value_with_stray_bytes, true, "\"a\xEF\xBF\xBD\""}}) {
    for (Mode mode : {Mode::Sync, Mode::Blocking}) {
      const CommandRow row{"test_stray_bytes", {}, mode, c.body};
      auto reply = run_row(row);
      EXPECT_EQ(reply.ok, c.ok);
      EXPECT_EQ(reply.body, c.expected);
    }
  }
}

TEST(Dispatch, SyncRowsIgnoreTheirArguments) {
  const CommandRow row{"test_sync_row", {}, Mode::Sync, &body_args_count};
  for (const char* args : {"{}", R"({"id":5,"x":null})", "[1,2,3]", "not json", ""}) {
    auto reply = run_row(row, args);
    EXPECT_TRUE(reply.ok) << args;
    EXPECT_EQ(reply.body, "null");
  }
}

TEST(Dispatch, ArgumentsNestedTooDeepAreSaidToBeSo) {
  const CommandRow row{"test_deep_args", {{"snapshot", ArgKind::Value}}, Mode::Blocking, &body_args_count};
  struct Case {
    std::string args;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {R"({"snapshot":)" + std::string(513, '[') + std::string(513, ']') + "}",
       "命令 test_deep_args 的参数无效：JSON 嵌套层级超过 512（第 1 行，第 524 列）"},
      {"{\n \"snapshot\": {\"a\": " + std::string(600, '[') + std::string(600, ']') + "}}",
       "命令 test_deep_args 的参数无效：JSON 嵌套层级超过 512（第 2 行，第 530 列）"},
  };
  for (const auto& c : cases) {
    auto reply = run_row(row, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, c.expected);
  }
  // 512 levels in all are read.
  auto fits = run_row(row, R"({"snapshot":)" + std::string(511, '[') + std::string(511, ']') + "}");
  EXPECT_TRUE(fits.ok) << fits.body;
}

TEST(Dispatch, ManyCallsAtOnceEachGetTheirOwnAnswer) {
  const CommandRow echo{"test_echo_many", {{"id", ArgKind::Text}}, Mode::Blocking, &body_echo};
  std::vector<std::future<platform::Reply>> answers;
  for (int i = 0; i < 32; ++i) {
    answers.push_back(std::async(std::launch::async, [&echo, i] {
      return run_row(echo, json{{"id", std::to_string(i)}}.dump());
    }));
  }
  for (int i = 0; i < 32; ++i) {
    const std::string expected = json{{"id", std::to_string(i)}}.dump();
    EXPECT_EQ(answers[i].get().body, expected);
  }
}

}  // namespace
}  // namespace corvane
