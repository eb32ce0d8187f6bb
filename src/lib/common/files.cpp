#include "lib/common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "lib/common/io_error.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewFolderMode = 0700;

std::atomic<unsigned> g_sibling_counter{0};

std::mutex g_fault_mutex;
std::optional<WriteFault> g_fault;

std::optional<std::string> fault_for(const fs::path& path, const fs::path& target) {
  std::lock_guard lock(g_fault_mutex);
  if (g_fault && (g_fault->path == path || g_fault->path == target)) return g_fault->text;
  return std::nullopt;
}

// Where the bytes go: the file a symbolic link points at, so the link itself survives.
fs::path write_target(const fs::path& path) {
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) return resolved;
  }
  return path;
}

fs::path sibling_of(const fs::path& target, const std::string& suffix) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path();
  const std::string name = target.filename().string();
  if (!suffix.empty()) return folder / (name + suffix);
  return folder / ("." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_sibling_counter++));
}

Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

void sync_folder(const fs::path& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // best effort: the rename is done either way
    ::close(dir);
  }
}

}  // namespace

Result<std::optional<std::string>> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(io_error_text(errno));
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(io_error_text(err));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
}

Result<bool> file_exists(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return fail(io_error_text(errno));
}

int write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::error_code create_private_folders(const fs::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto parent = create_private_folders(folder.parent_path())) return parent;
  }
  if (::mkdir(folder.c_str(), kNewFolderMode) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  if (!fs::is_directory(folder, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  return {};
}

Status replace_file(const fs::path& path, std::string_view bytes, const ReplaceOptions& options) {
  const fs::path target = write_target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path();
  if (options.create_folders) {
    if (auto ec = create_private_folders(folder)) return fail(io_error_text(ec));
  }

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  mode_t mode = kNewFileMode;
  if (options.exact_mode) {
    mode = static_cast<mode_t>(*options.exact_mode) & 07777;
  } else if (exists) {
    mode = existing.st_mode & 07777;
    if (options.mode == FileMode::secret) mode &= 07700;
  }

  const fs::path sibling = sibling_of(target, options.sibling_suffix);
  // A leftover of a fixed-name sibling is replaced by a fresh file of our own (never written
  // through, should it be a link).
  if (!options.sibling_suffix.empty()) ::unlink(sibling.c_str());
  const int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return fail(io_error_text(errno));
  auto abandon = [&](std::string text) -> Status {
    ::close(fd);
    ::unlink(sibling.c_str());
    return fail(std::move(text));
  };
  // The umask must neither loosen nor tighten the bits chosen above.
  if (::fchmod(fd, mode) != 0) return abandon(io_error_text(errno));
  if (exists && !options.exact_mode) {
    // Keep the owner where allowed (an ordinary user cannot give a file away; the bits still hold).
    (void)::fchown(fd, existing.st_uid, existing.st_gid);
  }
  if (auto written = write_all(fd, bytes); !written) return abandon(written.error());
  if (auto fault = fault_for(path, target)) return abandon(*fault);
  if (::fsync(fd) != 0) return abandon(io_error_text(errno));
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(sibling.c_str());
    return fail(io_error_text(err));
  }
  if (::rename(sibling.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(sibling.c_str());
    return fail(io_error_text(err));
  }
  sync_folder(folder);
  return {};
}

Result<FileSnapshot> snapshot_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return fail(bytes.error());
  FileSnapshot snapshot{path, std::move(*bytes), kNewFileMode};
  struct stat st {};
  if (snapshot.bytes && ::stat(path.c_str(), &st) == 0) snapshot.mode = st.st_mode & 07777;
  return snapshot;
}

Status restore_file(const FileSnapshot& snapshot) {
  if (snapshot.bytes) {
    ReplaceOptions options;
    options.exact_mode = snapshot.mode;
    options.create_folders = true;
    return replace_file(snapshot.path, *snapshot.bytes, options);
  }
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(snapshot.path, ec))) return {};
  if (::unlink(snapshot.path.c_str()) != 0 && errno != ENOENT) return fail(io_error_text(errno));
  return {};
}

void set_write_fault(std::optional<WriteFault> fault) {
  std::lock_guard lock(g_fault_mutex);
  g_fault = std::move(fault);
}

}  // namespace corvane
