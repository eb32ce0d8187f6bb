#include "models/skills_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "lib/common/io_error.h"

namespace corvane::models {
namespace fs = std::filesystem;

namespace {

struct Reader {
  archive* a = archive_read_new();
  ~Reader() { archive_read_free(a); }
};

std::string reader_text(archive* a) {
  const char* s = archive_error_string(a);
  return s != nullptr ? std::string(s) : std::string("ZIP 读取失败");
}

bool drive_name(std::string_view segment) {
  return segment.size() >= 2 && segment[1] == ':' &&
         ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z'));
}

Status write_entry(archive* a, const fs::path& target, std::uint64_t& total, std::uint64_t max_bytes) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(io_error_text(errno));
  std::vector<char> buf(65536);
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
    if (n < 0) {
      ::close(fd);
      return fail(reader_text(a));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > max_bytes) {
      ::close(fd);
      return fail(std::string(kSkillsArchiveBadText));
    }
    std::size_t put = 0;
    while (put < static_cast<std::size_t>(n)) {
      ssize_t w = ::write(fd, buf.data() + put, static_cast<std::size_t>(n) - put);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        int err = errno;
        ::close(fd);
        return fail(io_error_text(err));
      }
      put += static_cast<std::size_t>(w);
    }
  }
  if (::close(fd) != 0) return fail(io_error_text(errno));
  return {};
}

}  // namespace

std::optional<EntryPath> safe_entry_path(std::string_view raw) {
  if (raw.empty() || raw.find('\0') != std::string_view::npos) return std::nullopt;
  std::string name(raw);
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.front() == '/') return std::nullopt;
  EntryPath out;
  out.folder = name.back() == '/';
  std::size_t start = 0;
  bool first = true;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string_view seg(name.data() + start, end - start);
    if (first && drive_name(seg)) return std::nullopt;
    first = false;
    if (seg == "..") return std::nullopt;
    if (!seg.empty() && seg != ".") {
      if (!out.relative.empty()) out.relative += '/';
      out.relative += seg;
    }
    start = end + 1;
  }
  if (out.relative.empty()) return std::nullopt;
  return out;
}

Status unpack_skills_archive(const fs::path& archive_path, const fs::path& destination, const UnpackLimits& limits) {
  int probe = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) return fail(io_error_text(errno));
  ::close(probe);

  Reader r;
  // The central directory names the entries (a streaming read of local headers can disagree
  // with it, and cannot size stored entries written with a data descriptor).
  archive_read_support_format_zip_seekable(r.a);
  archive_read_support_filter_none(r.a);
  if (archive_read_open_filename(r.a, archive_path.c_str(), 65536) != ARCHIVE_OK) return fail(reader_text(r.a));

  std::size_t entries = 0;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(r.a, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return fail(reader_text(r.a));
    if (++entries > limits.max_entries) return fail(std::string(kSkillsArchiveBadText));

    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* raw = utf8 != nullptr ? utf8 : archive_entry_pathname(entry);
    if (raw == nullptr) continue;
    auto type = archive_entry_filetype(entry);
    bool link = type == AE_IFLNK || archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr;
    if (link) continue;
    auto path = safe_entry_path(raw);
    if (!path) continue;
    fs::path target = destination / path->relative;
    if (path->folder || type == AE_IFDIR) {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) return fail(io_error_text(ec));
      continue;
    }
    if (type != AE_IFREG && type != 0) continue;  // devices, fifos, sockets
    if (auto s = write_entry(r.a, target, total, limits.max_bytes); !s) return s;
  }
  return {};
}

}  // namespace corvane::models
