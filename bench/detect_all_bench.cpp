// Times detect_all in one process: corvane-detect-all-bench RUNS. Prints one line per run
// ("run N: X ms") and the answer of the last run; the environment is the caller's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/common/operation_result.h"
#include "platform/os.h"
#include "tools/tool_detection.h"

int main(int argc, char** argv) {
  corvane::platform::prepare_process_environment();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  nlohmann::ordered_json last = nlohmann::ordered_json::array();
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto list = corvane::tools::detect_all_tools();
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("run %d: %.2f ms\n", i + 1, ms);
    last = nlohmann::ordered_json::array();
    for (const auto& s : list) last.push_back(corvane::to_json(s));
  }
  std::printf("answer: %s\n", last.dump().c_str());
  return 0;
}
