/*
 * Measures the peak by sampling: a thread started by the constructor keeps the largest working set
 * until peak() or the destructor stops it.
 */
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>

#include "process_figures.h"

namespace corvane::testing {
namespace {

std::size_t working_set() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

}  // namespace

bool allow_open_descriptors(std::size_t) { return true; }

// The system keeps a peak working set that cannot be reset: sample the working set instead.
PeakResidentSize::PeakResidentSize() {
  start_ = working_set();
  largest_ = start_;
  sampler_ = std::thread([this] {
    while (!stop_) {
      const std::size_t now = working_set();
      std::size_t seen = largest_;
      // A failed exchange reloads seen, so the loop ends once now is stored or no longer larger.
      while (now > seen && !largest_.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

PeakResidentSize::~PeakResidentSize() {
  stop_ = true;
  // Destroying a thread that is still joinable would terminate the process.
  if (sampler_.joinable()) sampler_.join();
}

std::size_t PeakResidentSize::peak() {
  // The first call ends the sampling; later calls add only the size at that moment.
  stop_ = true;
  if (sampler_.joinable()) sampler_.join();
  return std::max<std::size_t>(largest_, working_set());
}

}  // namespace corvane::testing
