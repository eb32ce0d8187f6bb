#pragma once
// The window thread's queue: functions posted from any thread run on the window thread, in the
// order they were posted, between its window messages (a message-only window wakes the loop).
#include <windows.h>

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "base/result.h"

namespace corvane::platform::win {

class MainQueue {
 public:
  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;
  ~MainQueue();

  // On the window thread, before anything is posted.
  Status start();
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Queues `fn` (any thread); functions posted after stop() are dropped.
  void post(std::function<void()> fn);
  // Runs `fn` on the window thread and waits for its result (at once when already there).
  template <class F>
  auto call(F fn) -> decltype(fn()) {
    if (on_main_thread()) return fn();
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    auto shared = std::make_shared<decltype(task)>(std::move(task));
    post([shared] { (*shared)(); });
    return result.get();
  }
  void stop();

  // The window thread's message loop: runs until PostQuitMessage, answers its code.
  static int run_loop();

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void drain();

  HWND hwnd_ = nullptr;
  std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool wake_posted_ = false;
  bool stopped_ = false;
};

}  // namespace corvane::platform::win
