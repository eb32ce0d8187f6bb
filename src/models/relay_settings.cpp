#include "models/relay_settings.h"

#include <thread>

#include "lib/common/settings.h"

namespace corvane {

double relay_clock_now() {
  const auto& clock = settings().relay.clock;
  if (clock) return clock();
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since).count();
}

void relay_sleep(std::chrono::milliseconds duration) {
  const auto& sleeper = settings().relay.sleeper;
  if (sleeper) {
    sleeper(duration);
    return;
  }
  std::this_thread::sleep_for(duration);
}

}  // namespace corvane
