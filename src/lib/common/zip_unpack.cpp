#include "lib/common/zip_unpack.h"

#include <system_error>

#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "platform/files.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

Status write_entry(const ZipReader& archive, const ZipEntry& entry, const fs::path& target, std::uint64_t& total,
                   const UnpackRules& rules) {
  if (auto made = platform::make_directories(target.parent_path())) return fail(io_error_text(made));
  std::error_code ec;
  unsigned mode = 0644;
  if (auto unix_mode = entry.unix_mode()) mode |= *unix_mode & 0111;
  platform::File file = platform::open_file(target, {platform::OpenMode::truncate, false, mode}, ec);
  if (ec) return fail(io_error_text(ec));
  Status written = archive.read(entry.index, [&](std::string_view piece) -> Status {
    total += piece.size();
    if (total > rules.max_bytes) return fail(rules.limit_text);
    if (auto put = platform::write_all(file, piece)) return fail(io_error_text(put));
    return {};
  });
  // A file that existed before keeps its old mode through the open; set the entry's.
  if (written) {
    if (auto set = platform::set_permissions(file, mode)) written = fail(io_error_text(set));
  }
  if (auto closed = file.close(); closed && written) written = fail(io_error_text(closed));
  return written;
}

}  // namespace

Status unpack_zip(const ZipReader& archive, const fs::path& destination, const UnpackRules& rules) {
  std::size_t seen = 0;
  std::uint64_t total = 0;
  NameCases cases;
  for (const ZipEntry& entry : archive.entries()) {
    if (++seen > rules.max_entries) return fail(rules.limit_text);
    if (entry.is_link() || entry.is_special()) continue;
    if (rules.accept && !rules.accept(entry)) continue;
    auto path = safe_entry_path(entry.name, rules.parents);
    if (path && rules.place) path = rules.place(*path);
    if (!path || !cases.admit(path->relative)) continue;
    fs::path target = destination / utf8_path(path->relative);
    if (path->folder || entry.is_folder()) {
      if (auto made = platform::make_directories(target)) return fail(io_error_text(made));
      continue;
    }
    if (auto s = write_entry(archive, entry, target, total, rules); !s) return s;
  }
  return {};
}

}  // namespace corvane
