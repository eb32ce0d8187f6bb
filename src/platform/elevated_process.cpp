#include "platform/elevated_process.h"

#include <mutex>

// The test seam of elevated starts, the same for each system's form.
namespace corvane::platform {
namespace {

std::mutex g_failure_mutex;
std::optional<std::uint32_t> g_failure;

}  // namespace

void set_elevated_start_failure(std::optional<std::uint32_t> code) {
  std::lock_guard lock(g_failure_mutex);
  g_failure = code;
}

std::optional<std::uint32_t> forced_elevated_start_failure() {
  std::lock_guard lock(g_failure_mutex);
  return g_failure;
}

}  // namespace corvane::platform
