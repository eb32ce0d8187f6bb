#include "models/model_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "lib/common/text.h"

namespace corvane::models {
namespace fs = std::filesystem;

namespace {
std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }
}  // namespace

Result<std::string> read_utf8_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(errno_text(err));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

Result<bool> path_exists(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return fail(errno_text(errno));
}

fs::path temporary_sibling(const fs::path& path) {
  fs::path tmp = path;
  tmp.replace_extension(".json.tmp");
  return tmp;
}

Status replace_file_atomically(const fs::path& path, const std::string& bytes, unsigned new_file_mode) {
  fs::path tmp = temporary_sibling(path);
  struct stat old {};
  bool had_old = ::stat(path.c_str(), &old) == 0;
  mode_t mode = had_old ? (old.st_mode & 07777) : static_cast<mode_t>(new_file_mode);
  // A sibling left from an earlier failed write is replaced by a fresh file of our own (never
  // written through, should it be a link).
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail(errno_text(errno));
  ::fchmod(fd, mode);  // the umask must not loosen or tighten the mode chosen above
  std::size_t put = 0;
  while (put < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(errno_text(err));
    }
    put += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return fail(errno_text(err));
  }
  if (::close(fd) != 0) return fail(errno_text(errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno_text(errno));
  // Make the rename itself durable; a folder that cannot be flushed changes nothing above.
  fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<nlohmann::json> parse_json_text(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF"))
    return fail("[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
                "invalid literal; last read: '\xEF'");
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

Result<std::string> sorted_pretty_json(const nlohmann::json& value) {
  try {
    return value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace corvane::models
