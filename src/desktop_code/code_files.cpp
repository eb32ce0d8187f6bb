#include "desktop_code/code_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "lib/common/io_error.h"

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

FileDescriptor::~FileDescriptor() {
  if (fd >= 0) ::close(fd);
}

bool FileDescriptor::close_now() {
  const int value = fd;
  fd = -1;
  return value < 0 || ::close(value) == 0;
}

Result<int> open_for_reading(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_text(errno));
  return fd;
}

Result<int> create_exclusive(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(io_error_text(errno));
  return fd;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> read_small_file(const fs::path& path, std::uint64_t limit) {
  auto opened = open_for_reading(path);
  if (!opened) return std::nullopt;
  FileDescriptor file(*opened);
  std::string out;
  char buffer[4096];
  while (out.size() <= limit) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

Status write_new_file(const fs::path& path, std::string_view bytes) {
  auto created = create_exclusive(path);
  if (!created) return fail(created.error());
  FileDescriptor file(*created);
  if (!write_all(file.fd, bytes.data(), bytes.size()) || ::fsync(file.fd) != 0 || !file.close_now()) {
    return fail(io_error_text(errno));
  }
  return {};
}

Status copy_file_synced(const fs::path& from, const fs::path& to) {
  auto opened = open_for_reading(from);
  if (!opened) return fail(opened.error());
  FileDescriptor source(*opened);
  auto created = create_exclusive(to);
  if (!created) return fail(created.error());
  FileDescriptor target(*created);
  std::vector<char> buffer(1 << 17);
  for (;;) {
    const ssize_t n = ::read(source.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !write_all(target.fd, buffer.data(), static_cast<std::size_t>(n)))) {
      return fail("复制 Code 组件失败，请检查磁盘空间：" + io_error_text(errno));
    }
    if (n == 0) break;
  }
  if (::fsync(target.fd) != 0 || !target.close_now()) return fail(io_error_text(errno));
  return {};
}

}  // namespace corvane::desktop_code
