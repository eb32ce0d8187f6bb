/*
 * Runs a callable on the main thread and returns its result or exception to the caller.
 */
#pragma once
// call_on_main: the waiting form of GtkDesktop::post.
#include <future>

namespace corvane::platform {

template <class F>
auto GtkDesktop::call_on_main(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  // Posting and then waiting here would block the very thread that has to run the task.
  if (on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto future = task->get_future();
  post([task] { (*task)(); });
  return future.get();
}

}  // namespace corvane::platform
