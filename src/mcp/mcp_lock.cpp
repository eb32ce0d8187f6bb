#include "mcp/mcp_lock.h"

#include <mutex>

#include "lib/common/settings.h"

namespace corvane::mcp {
namespace {
std::mutex lock_mutex;
bool broken = false;  // guarded by lock_mutex
}  // namespace

void run_locked(std::string_view name, const std::function<void()>& work, bool& refused) {
  std::lock_guard<std::mutex> guard(lock_mutex);
  if (broken) {
    refused = true;
    return;
  }
  try {
    if (settings().mcp.inside_lock) settings().mcp.inside_lock(name);
    work();
  } catch (...) {
    broken = true;
    throw;
  }
}

bool mcp_operation_lock_broken() {
  std::lock_guard<std::mutex> guard(lock_mutex);
  return broken;
}

void reset_mcp_operation_lock_for_tests() {
  std::lock_guard<std::mutex> guard(lock_mutex);
  broken = false;
}

}  // namespace corvane::mcp
