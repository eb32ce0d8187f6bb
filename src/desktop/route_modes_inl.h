#pragma once
#include <exception>
#include <future>
#include <memory>

#include "lib/runtime.h"

namespace corvane {

template <class T>
Result<T> run_blocking_task(std::function<Result<T>()> work) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  runtime::spawn_blocking([promise, work = std::move(work)] {
    try {
      promise->set_value(work());
    } catch (const std::exception& e) {
      promise->set_value(fail(std::string("task panicked: ") + e.what()));
    } catch (...) {
      promise->set_value(fail("task panicked"));
    }
  });
  return future.get();
}

}  // namespace corvane
