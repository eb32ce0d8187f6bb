// corvane-download-bench URL TARGET SHA256: one verified download through the shared client.
// Prints "seconds=S bytes=N peak_rss_kb=K".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "lib/common/download.h"
#include "platform/os.h"

// Sets up the environment and the client before the clock starts, so the time covers the download
// call with its verification but not the set-up; a failure of either step prints its error and
// ends with 1.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL TARGET SHA256\n", argv[0]);
    return 2;
  }
  corvane::platform::prepare_process_environment();
  auto client = corvane::http_client();
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  auto r = corvane::download_verified(**client, argv[1], argv[2], argv[3]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  // The peak covers the whole process, set-up included; Linux gives ru_maxrss in KiB, so it is
  // printed unconverted.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.6f bytes=%llu peak_rss_kb=%ld\n", seconds,
              static_cast<unsigned long long>(std::filesystem::file_size(argv[2])), usage.ru_maxrss);
  return 0;
}
