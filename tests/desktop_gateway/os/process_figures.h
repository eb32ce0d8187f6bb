#pragma once
// Figures of the test process the gateway's load tests read, one form for each build
// (process_figures_posix.cpp, process_figures_windows.cpp).
#include <atomic>
#include <cstddef>
#include <thread>

namespace corvane::testing {

// Raises this process' limit of open descriptors to at least `want`; false when it cannot be
// had. Windows has no such limit on sockets.
bool allow_open_descriptors(std::size_t want);

// The peak of this process' resident size from now on: here the kernel's high-water mark,
// reset at the start; on Windows the largest working set read every millisecond.
class PeakResidentSize {
 public:
  PeakResidentSize();
  ~PeakResidentSize();
  PeakResidentSize(const PeakResidentSize&) = delete;
  PeakResidentSize& operator=(const PeakResidentSize&) = delete;

  // The resident size in bytes when this began (0 when it cannot be read).
  std::size_t at_start() const { return start_; }
  // The largest resident size in bytes since then.
  std::size_t peak();

 private:
  std::size_t start_ = 0;
  std::atomic<std::size_t> largest_{0};
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

}  // namespace corvane::testing
