#include "lib/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace corvane::runtime {
namespace {

// A pool whose threads are created on demand up to `max_threads` and leave after
// `idle` without work; queued tasks wait for a free thread.
class Pool {
 public:
  Pool(unsigned max_threads, std::chrono::seconds idle) : max_(max_threads), idle_(idle) {}

  void submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_threads_ > 0) {
      cv_.notify_one();
      return;
    }
    if (threads_ < max_) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_threads_;
        const bool woke = cv_.wait_for(lock, idle_, [this] { return !queue_.empty(); });
        --idle_threads_;
        if (!woke) {
          --threads_;
          return;
        }
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  const unsigned max_;
  const std::chrono::seconds idle_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  unsigned threads_ = 0;
  unsigned idle_threads_ = 0;
};

Pool& async_pool() {
  static auto* pool = new Pool(std::max(4u, std::thread::hardware_concurrency()), std::chrono::seconds(60));
  return *pool;
}

Pool& blocking_pool() {
  static auto* pool = new Pool(512, std::chrono::seconds(10));
  return *pool;
}

}  // namespace

void spawn(std::function<void()> task) { async_pool().submit(std::move(task)); }
void spawn_blocking(std::function<void()> task) { blocking_pool().submit(std::move(task)); }

}  // namespace corvane::runtime
