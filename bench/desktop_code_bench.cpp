// Decodes a Claude Code package (claude.exe.zst) RUNS times with the Code component's decode
// step (output flushed to disk); prints the best speed in MB/s of decoded bytes and the peak
// resident set size of the process in MB.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "desktop_code/code_payload.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PACKAGE OUT RUNS\n", argv[0]);
    return 2;
  }
  const std::filesystem::path package = argv[1];
  const std::filesystem::path out = argv[2];
  const int runs = std::stoi(argv[3]);
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    std::filesystem::remove(out);
    const auto start = std::chrono::steady_clock::now();
    auto written = corvane::desktop_code::decode_code_package(package, out, 1073741824);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
      return 1;
    }
    const double speed = static_cast<double>(*written) / 1e6 / seconds;
    if (speed > best) best = speed;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.1f %.1f\n", best, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
