#include "platform/windows/long_path.h"

#include <atomic>

namespace corvane::platform::win {
namespace {

std::atomic<FilePathObserver> g_observer{nullptr};

}  // namespace

std::wstring file_path(const std::filesystem::path& path) {
  std::wstring given = extended_length_path(path.native());
  if (const FilePathObserver observer = g_observer.load(std::memory_order_acquire)) observer(given);
  return given;
}

void set_file_path_observer_for_tests(FilePathObserver observer) {
  g_observer.store(observer, std::memory_order_release);
}

}  // namespace corvane::platform::win
