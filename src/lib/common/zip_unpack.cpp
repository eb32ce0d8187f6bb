#include "lib/common/zip_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib/common/io_error.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail(io_error_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return {};
}

Status write_entry(const ZipReader& archive, const ZipEntry& entry, const fs::path& target, std::uint64_t& total,
                   const UnpackRules& rules) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  mode_t mode = 0644;
  if (auto unix_mode = entry.unix_mode()) mode |= static_cast<mode_t>(*unix_mode & 0111);
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return fail(io_error_text(errno));
  Status written = archive.read(entry.index, [&](std::string_view piece) -> Status {
    total += piece.size();
    if (total > rules.max_bytes) return fail(rules.limit_text);
    return write_all(fd, piece);
  });
  // A file that existed before keeps its old mode through open(); set the entry's.
  if (written && ::fchmod(fd, mode) != 0) written = fail(io_error_text(errno));
  if (::close(fd) != 0 && written) written = fail(io_error_text(errno));
  return written;
}

}  // namespace

Status unpack_zip(const ZipReader& archive, const fs::path& destination, const UnpackRules& rules) {
  std::size_t seen = 0;
  std::uint64_t total = 0;
  for (const ZipEntry& entry : archive.entries()) {
    if (++seen > rules.max_entries) return fail(rules.limit_text);
    if (entry.is_link() || entry.is_special()) continue;
    if (rules.accept && !rules.accept(entry)) continue;
    auto path = safe_entry_path(entry.name, rules.parents);
    if (path && rules.place) path = rules.place(*path);
    if (!path) continue;
    fs::path target = destination / path->relative;
    if (path->folder || entry.is_folder()) {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) return fail(io_error_text(ec));
      continue;
    }
    if (auto s = write_entry(archive, entry, target, total, rules); !s) return s;
  }
  return {};
}

}  // namespace corvane
