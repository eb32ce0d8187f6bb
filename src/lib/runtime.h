#pragma once
// The process-wide runtime: a small pool for asynchronous bodies and a growing pool for
// blocking work (one blocking task per call). Background loops use plain threads instead.
#include <functional>

namespace corvane::runtime {

void spawn(std::function<void()> task);
void spawn_blocking(std::function<void()> task);

}  // namespace corvane::runtime
