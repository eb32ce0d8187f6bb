#include "context/embed/dist_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace corvane::embed {
namespace fs = std::filesystem;

Result<std::vector<DistFile>> read_dist(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) return fail("not a folder: " + dist.string());

  std::vector<DistFile> files;
  fs::recursive_directory_iterator it(dist, ec), end;
  if (ec) return fail("cannot read " + dist.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return fail("cannot read " + dist.string() + ": " + ec.message());
    if (!it->is_regular_file(ec)) continue;
    const fs::path relative = fs::relative(it->path(), dist, ec);
    if (ec) return fail("cannot place " + it->path().string() + ": " + ec.message());

    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in) return fail("cannot read " + it->path().string());
    files.push_back(DistFile{"/" + relative.generic_string(), content.str()});
  }
  std::sort(files.begin(), files.end(), [](const DistFile& a, const DistFile& b) { return a.path < b.path; });
  return files;
}

const DistFile* find_file(const std::vector<DistFile>& files, std::string_view path) {
  for (const auto& f : files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

}  // namespace corvane::embed
