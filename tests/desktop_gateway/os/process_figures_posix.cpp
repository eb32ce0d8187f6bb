/*
 * Reads the kernel's own memory counters from /proc and lifts the soft descriptor limit no further
 * than the hard one. No sampling thread is started here.
 */
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>

#include "process_figures.h"

namespace corvane::testing {
namespace {

// A "Vm…:" line of /proc/self/status, in bytes.
std::size_t status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // stoull skips the blanks and stops at the unit: "VmRSS:  1234 kB" gives 1234 * 1024 =
    // 1263616.
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
  }
  return 0;
}

}  // namespace

bool allow_open_descriptors(std::size_t want) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= want) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < want) return false;
  limit.rlim_cur = want;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

PeakResidentSize::PeakResidentSize() {
  // The temporary stream closes within this statement, so the reset takes effect before the next
  // read.
  std::ofstream("/proc/self/clear_refs") << "5";
  start_ = status_bytes("VmRSS:");
}

PeakResidentSize::~PeakResidentSize() = default;

std::size_t PeakResidentSize::peak() { return status_bytes("VmHWM:"); }

}  // namespace corvane::testing
