// The VSIX fallback timed in one process: unpack the package's extension/ folder, swap it
// over the copy already there, clear its .obsolete key and verify it by a folder scan.
// USERPROFILE must name the profile folder to install into. Prints one time in seconds per run.
//   corvane-vsix-bench PACKAGE EXTENSION_ID VERSION RUNS
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/os.h"
#include "tools/vscode/vscode_extensions.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PACKAGE EXTENSION_ID VERSION RUNS\n", argv[0]);
    return 2;
  }
  using namespace corvane::tools::vscode;
  const int runs = std::stoi(argv[4]);
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto unpacked = unpack_vsix_package(argv[1], argv[2], argv[3]);
    if (!unpacked) {
      std::fprintf(stderr, "unpack failed: %s\n", unpacked.error().c_str());
      return 1;
    }
    if (!has_extension_version_at_least(scan_vscode_extensions(argv[2], false), argv[3])) {
      std::fprintf(stderr, "verification failed\n");
      return 1;
    }
    std::printf("%.4f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::fflush(stdout);
  }
  return 0;
}
