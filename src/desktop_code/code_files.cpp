#include "desktop_code/code_files.h"

#include <vector>

#include "lib/common/io_error.h"
#include "platform/files.h"

namespace corvane::desktop_code {
namespace fs = std::filesystem;

bool path_inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

Result<platform::File> open_for_reading(const fs::path& path) {
  std::error_code ec;
  platform::File file = platform::open_file(path, {}, ec);
  if (ec) return fail(io_error_text(ec));
  return file;
}

Result<platform::File> create_exclusive(const fs::path& path) {
  std::error_code ec;
  platform::File file = platform::open_file(path, {platform::OpenMode::create_new, true, 0644}, ec);
  if (ec) return fail(io_error_text(ec));
  return file;
}

std::optional<std::string> read_small_file(const fs::path& path, std::uint64_t limit) {
  auto file = open_for_reading(path);
  if (!file) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (out.size() <= limit) {
    std::error_code ec;
    const std::size_t n = platform::read_some(*file, buffer, sizeof buffer, ec);
    if (ec) return std::nullopt;
    if (n == 0) return out;
    out.append(buffer, n);
  }
  return std::nullopt;
}

Status write_new_file(const fs::path& path, std::string_view bytes) {
  auto file = create_exclusive(path);
  if (!file) return fail(file.error());
  std::error_code ec = platform::write_all(*file, bytes);
  if (!ec) ec = platform::flush_to_disk(*file);
  if (!ec) ec = file->close();
  if (ec) return fail(io_error_text(ec));
  return {};
}

Status copy_file_synced(const fs::path& from, const fs::path& to) {
  auto source = open_for_reading(from);
  if (!source) return fail(source.error());
  auto target = create_exclusive(to);
  if (!target) return fail(target.error());
  std::vector<char> buffer(1 << 17);
  for (;;) {
    std::error_code ec;
    const std::size_t n = platform::read_some(*source, buffer.data(), buffer.size(), ec);
    if (!ec && n > 0) ec = platform::write_all(*target, std::string_view(buffer.data(), n));
    if (ec) return fail("复制 Code 组件失败，请检查磁盘空间：" + io_error_text(ec));
    if (n == 0) break;
  }
  std::error_code ec = platform::flush_to_disk(*target);
  if (!ec) ec = target->close();
  if (ec) return fail(io_error_text(ec));
  return {};
}

}  // namespace corvane::desktop_code
