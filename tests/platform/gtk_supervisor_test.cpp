// The supervising parent's rules: which ends of the program start it again with the notice,
// which are the parent's own end, and the limit that keeps a program that crashes at every start
// from being started for ever.
#include "platform/linux/gtk_supervisor.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {
namespace {

constexpr std::int64_t kSoon = 150'000;  // 150 ms: a web process killed while it started
constexpr std::int64_t kLong = kQuickEndMicros;

ChildEnd exited(int code) { return ChildEnd{ChildEndKind::Exited, code}; }
ChildEnd signalled(int signal_number) { return ChildEnd{ChildEndKind::Signalled, signal_number}; }

TEST(SupervisorRules, OnlyACrashStartsTheProgramAgain) {
  struct Case {
    const char* what;
    ChildEnd end;
    AfterChildEnd expected;
  };
  const std::vector<Case> cases = {
      {"WebKit's fatal error at a web process's early end", signalled(SIGTRAP), AfterChildEnd::RestartWithNotice},
      {"an abort", signalled(SIGABRT), AfterChildEnd::RestartWithNotice},
      {"a fault", signalled(SIGSEGV), AfterChildEnd::RestartWithNotice},
      {"a bus error", signalled(SIGBUS), AfterChildEnd::RestartWithNotice},
      {"a trap instruction", signalled(SIGILL), AfterChildEnd::RestartWithNotice},
      {"a division by zero", signalled(SIGFPE), AfterChildEnd::RestartWithNotice},
      {"the user's quit", exited(0), AfterChildEnd::PassOn},
      {"a failed start", exited(101), AfterChildEnd::PassOn},
      {"an exit code that reads like a signal", exited(128 + SIGTRAP), AfterChildEnd::PassOn},
      {"the session's end", signalled(SIGTERM), AfterChildEnd::PassOn},
      {"Ctrl+C", signalled(SIGINT), AfterChildEnd::PassOn},
      {"a hang-up", signalled(SIGHUP), AfterChildEnd::PassOn},
      {"a kill from outside (or the kernel's memory killer)", signalled(SIGKILL), AfterChildEnd::PassOn},
  };
  for (const auto& c : cases) {
    Supervision fresh;
    EXPECT_EQ(after_child_end(fresh, c.end, kSoon), c.expected) << c.what;
    Supervision after_long_life;
    EXPECT_EQ(after_child_end(after_long_life, c.end, 10 * kLong), c.expected) << c.what << ", after a long life";
  }
}

TEST(SupervisorRules, ASecondQuickCrashIsPassedOnAndALongLifeStartsTheCountAfresh) {
  Supervision supervision;
  // The first start's web process dies as it starts: started again with the notice.
  EXPECT_EQ(after_child_end(supervision, signalled(SIGTRAP), kSoon), AfterChildEnd::RestartWithNotice);
  // The notice's web process dies as it starts too: no loop of starts, the parent ends by it.
  EXPECT_EQ(after_child_end(supervision, signalled(SIGTRAP), kSoon), AfterChildEnd::PassOn);
  EXPECT_EQ(after_child_end(supervision, signalled(SIGABRT), kSoon), AfterChildEnd::PassOn) << "and stays so";
  // Just under the limit still counts as quick.
  EXPECT_EQ(after_child_end(supervision, signalled(SIGTRAP), kLong - 1), AfterChildEnd::PassOn);

  // A child that ran a long time and then crashed is started again, even after earlier restarts;
  // another quick crash after that is passed on.
  Supervision later;
  EXPECT_EQ(after_child_end(later, signalled(SIGTRAP), kSoon), AfterChildEnd::RestartWithNotice);
  EXPECT_EQ(after_child_end(later, signalled(SIGSEGV), kLong), AfterChildEnd::RestartWithNotice);
  EXPECT_EQ(after_child_end(later, signalled(SIGTRAP), kSoon), AfterChildEnd::PassOn);

  // A clean end between crashes changes nothing of the count: the parent ends with it.
  Supervision quit;
  EXPECT_EQ(after_child_end(quit, signalled(SIGTRAP), kSoon), AfterChildEnd::RestartWithNotice);
  EXPECT_EQ(after_child_end(quit, exited(0), kSoon), AfterChildEnd::PassOn);
}

TEST(SupervisorRules, TheChildsMarkerNamesItsParentAndTheNotice) {
  for (const SupervisedStart& start : {SupervisedStart{1, false}, SupervisedStart{4194304, true}}) {
    auto back = parse_supervisor_marker(supervisor_marker(start));
    ASSERT_TRUE(back) << supervisor_marker(start);
    EXPECT_EQ(back->parent, start.parent);
    EXPECT_EQ(back->notice, start.notice);
  }
  EXPECT_EQ(supervisor_marker(SupervisedStart{4242, true}), "4242:notice");
  // Anything else is no marker of a parent's: the process supervises itself.
  using namespace std::string_view_literals;
  for (std::string_view text : {""sv, ":notice"sv, "0"sv, "0:notice"sv, "-12"sv, "+12"sv, "12x"sv, "12:"sv,
                                "12:Notice"sv, "12:notice:notice"sv, " 12"sv, "99999999999999999999999"sv,
                                "1\0002"sv}) {
    EXPECT_FALSE(parse_supervisor_marker(text)) << '"' << std::string(text) << '"';
  }
}

}  // namespace
}  // namespace corvane::platform
