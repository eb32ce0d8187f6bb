// The Code component's manifest scan over build scripts of about SIZE bytes made of
// "JSON.parse('" openers: once with nothing that closes them, once followed by the real
// manifest literal (whose "')" then ends every one of them). Prints the best of RUNS times of
// each in milliseconds.
#include <chrono>
#include <cstdio>
#include <string>

#include "desktop_code/code_manifest.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SIZE RUNS\n", argv[0]);
    return 2;
  }
  const std::size_t size = std::stoul(argv[1]);
  const int runs = std::stoi(argv[2]);
  const std::string manifest =
      "JSON.parse('{\"baseUrl\":\"" + corvane::desktop_code::code_release_base() +
      "/\",\"version\":\"2.1.295\",\"manifest\":{\"version\":\"2.1.295\",\"platforms\":{\"win32-x64\":"
      "{\"checksum\":\"" + std::string(64, 'c') + "\",\"binary\":\"claude.exe.zst\"}}}}')";
  std::string script;
  while (script.size() + 12 <= size) script += "JSON.parse('";
  const std::string openers_after = script;  // the worst case: nothing after them closes
  script += manifest;
  double best_unclosed = 1e300;
  double best_closed = 1e300;
  for (int i = 0; i < runs; ++i) {
    for (const std::string* text : {static_cast<const std::string*>(&script), &openers_after}) {
      const auto start = std::chrono::steady_clock::now();
      auto found = corvane::desktop_code::extract_code_manifest(*text);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!found) {
        std::fprintf(stderr, "%s\n", found.error().c_str());
        return 1;
      }
      if (text == &script && !*found) {
        std::fprintf(stderr, "manifest not found\n");
        return 1;
      }
      double& best = text == &openers_after ? best_unclosed : best_closed;
      if (ms < best) best = ms;
    }
  }
  std::printf("%.2f %.2f\n", best_unclosed, best_closed);
  return 0;
}
