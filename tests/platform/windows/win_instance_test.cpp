#include "platform/windows/win_instance.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/windows/utf16.h"
#include "win_test_support.h"

namespace corvane::platform::win {
namespace {
using testing::fresh_folder;
using testing::run_peer;

std::string unique_identifier(const std::string& tag) {
  return "com.corvane.test." + tag + "." + std::to_string(GetCurrentProcessId());
}

TEST(WinHandOver, RoundTripsFolderAndArguments) {
  const HandOver cases[] = {
      {"C:\\Users\\测试\\项目 一", {"corvane.exe", "--flag", "带 空格", "", "\"quoted\"", "trailing\\"}},
      {"", {}},
      {"D:\\", {std::string(1000, 'x')}},
  };
  for (const auto& message : cases) {
    auto decoded = decode_hand_over(encode_hand_over(message));
    ASSERT_TRUE(decoded.has_value()) << message.cwd;
    EXPECT_EQ(decoded->cwd, message.cwd);
    EXPECT_EQ(decoded->argv, message.argv);
  }
}

TEST(WinHandOver, RefusesMalformedMessages) {
  const std::string good = encode_hand_over({"C:\\work", {"a", "b"}});
  const std::string malformed[] = {
      "",
      "corvane-hand-over-0" + good.substr(19),  // another tag
      good.substr(0, good.size() - 1),          // cut short
      good + "x",                               // trailing bytes
      good.substr(0, 20) + std::string("\xff\xff\xff\x7f", 4),  // a length past the end
      good.substr(0, 20) + std::string("\0\0\0\0", 4) + std::string("\xff\xff\xff\x0f", 4),  // too many arguments
      std::string(kMaxHandOver + 1, 'x'),
  };
  for (const auto& bytes : malformed) EXPECT_FALSE(decode_hand_over(bytes).has_value()) << bytes.size();
}

TEST(WinInstanceNames, CarryIdentifierAndAccount) {
  auto names = instance_names("com.corvane.desktop");
  ASSERT_TRUE(names.has_value());
  // Per account, not per session: the global namespace, the account's SID in the name.
  EXPECT_EQ(names->mutex.rfind(L"Global\\com.corvane.desktop.S-1-", 0), 0u) << narrow(names->mutex);
  EXPECT_EQ(names->pipe.rfind(L"\\\\.\\pipe\\com.corvane.desktop.S-1-", 0), 0u) << narrow(names->pipe);
  // A backslash in the identifier never reaches another namespace.
  auto odd = instance_names("a\\b/c");
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->mutex.find(L'\\', 7), std::wstring::npos);
}

// This test process is the running instance; win_test_peer.exe is the second start.
class WinInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    identifier_ = unique_identifier(::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto names = instance_names(identifier_);
    ASSERT_TRUE(names.has_value());
    names_ = *names;
  }

  void claim_primary() {
    claim_ = claim_instance(names_, HandOver{"C:\\", {"corvane.exe"}});
    ASSERT_EQ(claim_.kind, InstanceClaim::Kind::Primary) << claim_.error;
    ASSERT_TRUE(server_.start(claim_, [this](HandOver message) {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(message));
      changed_.notify_all();
    }));
  }

  // Waits for `count` messages (bounded: a lost message fails instead of hanging).
  std::vector<HandOver> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return received_.size() >= count; });
    return received_;
  }

  void TearDown() override {
    server_.stop();
    release_instance(claim_);
  }

  std::string identifier_;
  InstanceNames names_;
  InstanceClaim claim_;
  HandOverServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HandOver> received_;
};

TEST_F(WinInstanceTest, SecondStartHandsOverItsFolderAndArgumentsAndEndsWithZero) {
  claim_primary();
  const auto cwd = fresh_folder("第二个 start");
  const auto run = run_peer({L"start", widen(identifier_), L"--open", L"项目 \"一\"", L"C:\\dir\\"}, cwd);
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_NE(run.output.find("handed-over"), std::string::npos) << run.output;
  const auto messages = wait_for(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(std::filesystem::path(widen(messages[0].cwd)), cwd);
  ASSERT_EQ(messages[0].argv.size(), 6u);
  EXPECT_EQ(messages[0].argv[3], "--open");
  EXPECT_EQ(messages[0].argv[4], "项目 \"一\"");
  EXPECT_EQ(messages[0].argv[5], "C:\\dir\\");
}

TEST_F(WinInstanceTest, EverySecondStartReachesTheInstanceInTurn) {
  claim_primary();
  const auto cwd = fresh_folder("turns");
  for (int i = 0; i < 3; ++i) {
    const auto run = run_peer({L"start", widen(identifier_), std::to_wstring(i)}, cwd);
    EXPECT_EQ(run.exit_code, 0u) << run.output;
  }
  const auto messages = wait_for(3);
  ASSERT_EQ(messages.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(messages[i].argv.back(), std::to_string(i));
}

TEST_F(WinInstanceTest, WithoutARunningInstanceTheStartIsPrimary) {
  const auto run = run_peer({L"start", widen(identifier_)}, fresh_folder("alone"));
  EXPECT_EQ(run.exit_code, 10u) << run.output;
  EXPECT_NE(run.output.find("primary"), std::string::npos) << run.output;
}

TEST_F(WinInstanceTest, AnEndedInstanceLeavesNothingThatSwallowsTheNextStart) {
  claim_primary();
  server_.stop();
  release_instance(claim_);
  const auto run = run_peer({L"start", widen(identifier_)}, fresh_folder("after"));
  EXPECT_EQ(run.exit_code, 10u) << run.output;
}

TEST_F(WinInstanceTest, AnotherPipeOfTheSameNameCannotBeMadeWhileTheInstanceRuns) {
  claim_primary();
  HANDLE squatter = CreateNamedPipeW(names_.pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  EXPECT_EQ(squatter, INVALID_HANDLE_VALUE);
  if (squatter != INVALID_HANDLE_VALUE) CloseHandle(squatter);
}

}  // namespace
}  // namespace corvane::platform::win
