// corvane-embed-assets [--check-shape] --out FILE.cpp DIST
// Packs every file under DIST, Brotli-compressed, into a C++ source that defines
// corvane::context::embedded_asset_table(). With --check-shape it first refuses a DIST
// that lacks the pages and assets the program expects, so such a build fails.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "context/embed/dist_files.h"
#include "context/embed/dist_shape.h"
#include "context/embed/table_writer.h"

namespace {
namespace fs = std::filesystem;
using namespace corvane::embed;

int usage() {
  std::cerr << "usage: corvane-embed-assets [--check-shape] --out FILE.cpp DIST\n";
  return 2;
}

// Writes beside the target and renames, so a failed run never leaves half a source.
bool write_atomically(const fs::path& out, const std::string& text) {
  std::error_code ec;
  if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
  const fs::path tmp = out.string() + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    f.flush();
    if (!f) return false;
  }
  fs::rename(tmp, out, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  bool check_shape = false;
  std::string out;
  std::string dist;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check-shape") {
      check_shape = true;
    } else if (a == "--out") {
      if (i + 1 >= argc) return usage();
      out = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else if (dist.empty()) {
      dist = a;
    } else {
      return usage();
    }
  }
  if (out.empty() || dist.empty()) return usage();

  auto files = read_dist(dist);
  if (!files) {
    std::cerr << "corvane-embed-assets: " << files.error() << "\n";
    return 1;
  }

  if (check_shape) {
    const auto problems = check_dist_shape(*files);
    if (!problems.empty()) {
      std::cerr << "corvane-embed-assets: " << dist << " is not a complete front-end build:\n";
      for (const auto& p : problems) std::cerr << "  - " << p << "\n";
      std::cerr << "Build the front end (npm run build in web/) before the program.\n";
      std::error_code ec;
      fs::remove(out, ec);
      return 1;
    }
  }

  auto source = write_table_source(*files);
  if (!source) {
    std::cerr << "corvane-embed-assets: " << source.error() << "\n";
    return 1;
  }
  if (!write_atomically(out, *source)) {
    std::cerr << "corvane-embed-assets: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}
