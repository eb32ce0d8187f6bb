#include "platform/windows/win_main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace corvane::platform::win {
namespace {

TEST(WinMainQueue, PostsFromEveryThreadRunOnTheWindowThreadInTheirOrder) {
  MainQueue queue;
  ASSERT_TRUE(queue.start());
  const auto main_id = std::this_thread::get_id();
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::vector<int>> seen(kThreads);
  int done = 0;
  bool all_on_main = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        queue.post([&, t, i] {
          all_on_main = all_on_main && std::this_thread::get_id() == main_id;
          seen[t].push_back(i);
          if (++done == kThreads * kEach) PostQuitMessage(7);
        });
      }
    });
  }
  EXPECT_EQ(MainQueue::run_loop(), 7);
  for (auto& th : threads) th.join();
  EXPECT_TRUE(all_on_main);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(WinMainQueue, CallWaitsForTheWindowThreadsAnswer) {
  MainQueue queue;
  ASSERT_TRUE(queue.start());
  EXPECT_EQ(queue.call([] { return 5; }), 5);  // on the window thread: at once
  const auto main_id = std::this_thread::get_id();
  std::thread::id ran_on;
  std::thread worker([&] {
    const int answer = queue.call([&] {
      ran_on = std::this_thread::get_id();
      return 42;
    });
    queue.post([answer] { PostQuitMessage(answer); });
  });
  EXPECT_EQ(MainQueue::run_loop(), 42);
  worker.join();
  EXPECT_EQ(ran_on, main_id);
}

TEST(WinMainQueue, NothingRunsAfterStop) {
  MainQueue queue;
  ASSERT_TRUE(queue.start());
  bool ran = false;
  queue.post([&] { ran = true; });
  queue.stop();
  queue.post([&] { ran = true; });
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace corvane::platform::win
