// The Code component's manifest scan over build scripts of about SIZE bytes made of
// "JSON.parse('" openers: once with nothing that closes them, once followed by the real
// manifest literal (whose "')" then ends every one of them), and once as "JSON.parse('{}"
// (each opener an object) that all reach the release base and the one "')" at the end. Prints the
// best of RUNS times of each in milliseconds.
#include <chrono>
#include <cstdio>
#include <string>

#include "desktop_code/code_manifest.h"

namespace {

std::string repeated(const std::string& piece, std::size_t size) {
  std::string out;
  while (out.size() + piece.size() <= size) out += piece;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SIZE RUNS\n", argv[0]);
    return 2;
  }
  const std::size_t size = std::stoul(argv[1]);
  const int runs = std::stoi(argv[2]);
  const std::string base = corvane::desktop_code::code_release_base();
  const std::string manifest =
      "JSON.parse('{\"baseUrl\":\"" + base +
      "/\",\"version\":\"2.1.295\",\"manifest\":{\"version\":\"2.1.295\",\"platforms\":{\"win32-x64\":"
      "{\"checksum\":\"" + std::string(64, 'c') + "\",\"binary\":\"claude.exe.zst\"}}}}')";
  struct Case {
    std::string script;
    bool has_manifest;
    double best = 1e300;
  } cases[] = {
      {repeated("JSON.parse('", size), false},                 // nothing after them closes
      {repeated("JSON.parse('", size) + manifest, true},       // closed by the manifest
      {repeated("JSON.parse('{}", size) + base + "')", false},  // objects reaching the base
  };
  for (int i = 0; i < runs; ++i) {
    for (Case& c : cases) {
      const auto start = std::chrono::steady_clock::now();
      auto found = corvane::desktop_code::extract_code_manifest(c.script);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!found) {
        std::fprintf(stderr, "%s\n", found.error().c_str());
        return 1;
      }
      if (found->has_value() != c.has_manifest) {
        std::fprintf(stderr, "manifest %s\n", c.has_manifest ? "not found" : "found where there is none");
        return 1;
      }
      if (ms < c.best) c.best = ms;
    }
  }
  std::printf("%.2f %.2f %.2f\n", cases[0].best, cases[1].best, cases[2].best);
  return 0;
}
