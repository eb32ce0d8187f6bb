// Open files, renames, links and modes through POSIX calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/os.h"

namespace corvane::platform {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::error_code result_of(int rc) { return rc == 0 ? std::error_code() : last_error(); }

int fd_of(const File& file) { return static_cast<int>(file.native()); }

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

FileInfo info_of(const struct stat& st) {
  // This program never changes its user, so the question is asked once.
  static const uid_t me = ::geteuid();
  FileInfo info;
  info.regular = S_ISREG(st.st_mode);
  info.folder = S_ISDIR(st.st_mode);
  info.link = S_ISLNK(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.permissions = st.st_mode & 07777;
  info.owned_by_me = st.st_uid == me;
  info.owner_id = st.st_uid;
  info.group_id = st.st_gid;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.file_id = static_cast<std::uint64_t>(st.st_ino);
  info.modified_ns = nanoseconds(st.st_mtim);
  info.changed_ns = nanoseconds(st.st_ctim);
  return info;
}

}  // namespace

std::error_code File::close() {
  if (native_ == kNone) return {};
  const int fd = static_cast<int>(release());
  return result_of(::close(fd));
}

File open_file(const fs::path& path, const OpenOptions& options, std::error_code& ec) {
  int flags = O_CLOEXEC;
  switch (options.mode) {
    case OpenMode::read: flags |= O_RDONLY; break;
    case OpenMode::create_new: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    case OpenMode::truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  if (!options.follow_links) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(options.permissions & 07777));
  if (fd < 0) {
    ec = last_error();
    return File();
  }
  ec.clear();
  return File(fd);
}

std::size_t read_some(const File& file, void* out, std::size_t size, std::error_code& ec) {
  for (;;) {
    const ssize_t n = ::read(fd_of(file), out, size);
    if (n >= 0) {
      ec.clear();
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) continue;
    ec = last_error();
    return 0;
  }
}

std::size_t read_at(const File& file, std::uint64_t offset, void* out, std::size_t size, std::error_code& ec) {
  for (;;) {
    const ssize_t n = ::pread(fd_of(file), out, size, static_cast<off_t>(offset));
    if (n >= 0) {
      ec.clear();
      return static_cast<std::size_t>(n);
    }
    if (errno == EINTR) continue;
    ec = last_error();
    return 0;
  }
}

std::error_code write_all(const File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_of(file), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code flush_to_disk(const File& file) { return result_of(::fsync(fd_of(file))); }

FileInfo file_info(const File& file, std::error_code& ec) {
  struct stat st {};
  ec = result_of(::fstat(fd_of(file), &st));
  return ec ? FileInfo{} : info_of(st);
}

FileInfo entry_info(const fs::path& path, std::error_code& ec) {
  struct stat st {};
  ec = result_of(::lstat(path.c_str(), &st));
  return ec ? FileInfo{} : info_of(st);
}

FileInfo path_info(const fs::path& path, std::error_code& ec) {
  struct stat st {};
  ec = result_of(::stat(path.c_str(), &st));
  return ec ? FileInfo{} : info_of(st);
}

// One stat gives the owner as well.
FileInfo path_identity(const fs::path& path, std::error_code& ec) { return path_info(path, ec); }

EntryKind entry_kind(const fs::path& path, std::error_code& ec) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      ec.clear();
      return EntryKind::missing;
    }
    ec = last_error();
    return EntryKind::other;
  }
  ec.clear();
  if (S_ISLNK(st.st_mode)) return EntryKind::link;
  if (S_ISDIR(st.st_mode)) return EntryKind::folder;
  return S_ISREG(st.st_mode) ? EntryKind::file : EntryKind::other;
}

std::vector<FolderEntry> list_folder(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<FolderEntry> out;
  std::error_code listing;
  fs::directory_iterator it(folder, listing), end;
  for (; !listing && it != end; it.increment(listing)) {
    std::error_code unread;
    const EntryKind kind = entry_kind(it->path(), unread);
    if (unread || kind == EntryKind::missing) {
      if (unread && !ec) ec = unread;
      continue;
    }
    out.push_back({it->path(), kind});
  }
  if (listing && !ec) ec = listing;
  return out;
}

fs::path real_path(const fs::path& path, std::error_code& ec) { return fs::canonical(path, ec); }

namespace {

std::error_code unless_gone(int rc) { return rc == 0 || errno == ENOENT ? std::error_code() : last_error(); }

}  // namespace

std::error_code remove_tree(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return unless_gone(-1);
  if (!S_ISDIR(st.st_mode)) return unless_gone(::unlink(path.c_str()));  // a link goes as itself
  // The names first, then the removals: the listing is not changed while it is read.
  std::vector<fs::path> children;
  std::error_code first;
  for (fs::directory_iterator it(path, first), end; !first && it != end; it.increment(first)) {
    children.push_back(it->path());
  }
  for (const fs::path& child : children) {
    if (auto e = remove_tree(child); e && !first) first = e;
  }
  if (auto e = unless_gone(::rmdir(path.c_str())); e && !first) first = e;
  return first;
}

std::error_code set_permissions(const fs::path& path, unsigned permissions) {
  return result_of(::chmod(path.c_str(), static_cast<mode_t>(permissions & 07777)));
}

std::error_code set_permissions(const File& file, unsigned permissions) {
  return result_of(::fchmod(fd_of(file), static_cast<mode_t>(permissions & 07777)));
}

void set_owner_like(const File& file, const FileInfo& like) {
  (void)::fchown(fd_of(file), like.owner_id, like.group_id);
}

std::error_code make_folder(const fs::path& path, unsigned permissions) {
  return result_of(::mkdir(path.c_str(), static_cast<mode_t>(permissions & 07777)));
}

std::error_code make_directories(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return ec;
}

std::error_code copy_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, ec);
  return ec;
}

std::error_code remove_file(const fs::path& path) { return result_of(::unlink(path.c_str())); }

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  return result_of(::rename(from.c_str(), to.c_str()));
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  return result_of(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

std::error_code hard_link(const fs::path& existing, const fs::path& link) {
  return result_of(::link(existing.c_str(), link.c_str()));
}

bool links_unsupported(const std::error_code& error) {
  return error.category() == std::system_category() &&
         (error.value() == EPERM || error.value() == EOPNOTSUPP || error.value() == ENOSYS);
}

void flush_folder(const fs::path& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // best effort: what was done in it is done either way
    ::close(dir);
  }
}

int c_descriptor(File&& file) { return static_cast<int>(file.release()); }

void close_c_descriptor(int descriptor) { ::close(descriptor); }

bool is_not_found(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory;
}

bool is_already_there(const std::error_code& error) { return error == std::errc::file_exists; }

std::string system_error_text(int code) { return std::generic_category().message(code); }

SystemError system_error_of_errno(int errno_value) { return {errno_value, system_error_text(errno_value)}; }

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace corvane::platform
