// Unpacks one ZIP archive with the program's reader and name rules, RUNS times into a fresh
// folder each, and prints each run's wall time in seconds on a line of its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "lib/common/zip_reader.h"
#include "lib/common/zip_unpack.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: corvane-unpack-bench ARCHIVE OUT_DIR RUNS\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path archive = argv[1];
  const fs::path out = argv[2];
  const int runs = std::atoi(argv[3]);
  for (int i = 0; i < runs; ++i) {
    fs::remove_all(out);
    fs::create_directories(out);
    const auto start = std::chrono::steady_clock::now();
    auto reader = corvane::ZipReader::open_file(archive);
    if (!reader) {
      std::fprintf(stderr, "%s\n", reader.error().c_str());
      return 1;
    }
    if (auto s = corvane::unpack_zip(*reader, out); !s) {
      std::fprintf(stderr, "%s\n", s.error().c_str());
      return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.4f\n", took.count());
  }
  return 0;
}
