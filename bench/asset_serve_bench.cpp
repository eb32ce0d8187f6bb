// Serves every file of the embedded front end many times over, as the web view's requests
// would, and prints the median time per request and per decompressed megabyte.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "context/asset_table.h"

// Puts one pair of clock readings around a whole pass over the table, so a sample covers every
// entry once and the per-request figure is the median pass divided by the entry count.
int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const auto& table = corvane::context::embedded_asset_table();
  if (table.entry_count == 0) {
    std::fprintf(stderr, "the embedded table is empty\n");
    return 1;
  }
  std::vector<double> per_round_us;
  std::size_t bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    // Reset on every pass, so that after the loop it holds the body bytes of one pass and matches
    // the one-pass median.
    bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < table.entry_count; ++i) {
      auto served = corvane::context::serve_asset(table, std::string(table.entries[i].path) + "?v=1");
      if (!served) return 1;
      bytes += served->body.size();
    }
    const auto end = std::chrono::steady_clock::now();
    per_round_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(per_round_us.begin(), per_round_us.end());
  // With the default 200 rounds this is index 100 of the sorted times, the upper of the two middle
  // ones.
  const double median = per_round_us[per_round_us.size() / 2];
  std::size_t stored = 0;
  for (std::size_t i = 0; i < table.entry_count; ++i) stored += table.entries[i].stored_size;
  std::printf("%zu files, %zu bytes stored in %zu\n", table.entry_count, bytes, stored);
  // Bytes per microsecond equal megabytes per second: 5,000,000 bytes in 10,000 us print as 500.0
  // MB/s.
  std::printf("serve median %.1f us per request, %.1f MB/s decompressed\n", median / table.entry_count,
              bytes / median);
  return 0;
}
