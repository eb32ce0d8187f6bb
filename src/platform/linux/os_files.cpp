// Ownership and mode checks of files and folders (no GUI).
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/io_error.h"
#include "platform/os.h"

namespace corvane::platform {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;

bool trusted_owner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

std::string owner_text(uid_t uid) { return "属于其他账户（uid " + std::to_string(uid) + "）"; }

// The path's elements without empty ones (a trailing separator gives one).
std::vector<fs::path> elements(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& e : p) {
    if (!e.empty()) out.push_back(e);
  }
  return out;
}

// Whether `inside` is `folder` or lies in it, compared by path elements.
bool within(const fs::path& inside, const fs::path& folder) {
  const auto a = elements(inside.lexically_normal());
  const auto b = elements(folder.lexically_normal());
  return b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin());
}

// One entry of the way: its owner, and for a real file or folder its write bits. A sticky
// folder writable by others is fine when the entry below it belongs to this account or root.
std::optional<std::string> entry_risk(const fs::path& p, const struct stat& st, const struct stat* below) {
  if (!trusted_owner(st.st_uid)) return p.string() + " " + owner_text(st.st_uid);
  if (S_ISLNK(st.st_mode)) return std::nullopt;  // a link's own bits mean nothing
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return std::nullopt;
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && below != nullptr && trusted_owner(below->st_uid)) {
    return std::nullopt;
  }
  return p.string() + " 可被其他账户写入";
}

struct Entry {
  fs::path path;
  struct stat st {};
};

// Walks the path element by element as the system resolves it (a link's target continues the
// walk, ".." goes back to the real parent), judging every folder with the entry below it and
// every link by its owner. Folders above `stop_at` on the way down into it are not judged.
std::optional<std::string> way_risk(const fs::path& path, const std::optional<fs::path>& stop_at) {
  if (!path.is_absolute()) return path.string() + " 不是绝对路径";
  const std::optional<fs::path> bound = stop_at && stop_at->is_absolute() ? stop_at : std::nullopt;
  auto judge = [&](const Entry& parent, const Entry* child) -> std::optional<std::string> {
    if (bound && child != nullptr && parent.path != *bound && within(*bound, parent.path) && within(*bound, child->path)) {
      return std::nullopt;  // above the profile, on the way down into it
    }
    return entry_risk(parent.path, parent.st, child != nullptr ? &child->st : nullptr);
  };
  auto todo = elements(path);
  std::vector<Entry> way;
  auto restart = [&]() -> std::optional<std::string> {
    way.clear();
    Entry root{fs::path("/")};
    if (::lstat("/", &root.st) != 0) return std::string("/ 无法检查：") + std::strerror(errno);
    way.push_back(root);
    return std::nullopt;
  };
  if (auto r = restart()) return r;
  std::size_t at = 1;  // todo[0] is the root
  int links = 0;
  while (at < todo.size()) {
    const fs::path name = todo[at++];
    if (name == ".") continue;
    if (name == "..") {
      if (way.size() > 1) way.pop_back();
      continue;
    }
    Entry next{way.back().path / name};
    if (::lstat(next.path.c_str(), &next.st) != 0) return next.path.string() + " 无法检查：" + std::strerror(errno);
    if (auto r = judge(way.back(), &next)) return r;
    if (!S_ISLNK(next.st.st_mode)) {
      way.push_back(next);
      continue;
    }
    if (auto r = entry_risk(next.path, next.st, nullptr)) return r;  // the link itself: its owner
    if (++links > kMaxLinks) return path.string() + " 链接层数过多";
    std::error_code ec;
    const fs::path target = fs::read_symlink(next.path, ec);
    if (ec) return next.path.string() + " 无法读取链接";
    std::vector<fs::path> rest(todo.begin() + static_cast<std::ptrdiff_t>(at), todo.end());
    todo = elements(target);
    if (target.is_absolute()) {
      if (auto r = restart()) return r;
      at = 1;
    } else {
      at = 0;
    }
    todo.insert(todo.end(), rest.begin(), rest.end());
  }
  return judge(way.back(), nullptr);
}

bool own_private_folder(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<std::string> planted_program_risk(const fs::path& path, const std::optional<fs::path>& stop_at) {
  return way_risk(path, stop_at);
}

std::optional<fs::path> private_folder(const fs::path& parent, const std::string& name) {
  const fs::path fixed = parent / name;
  if (::mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) {
    if (own_private_folder(fixed)) return fixed;
  }
  // Someone else's, a link, a file, or open to others: a fresh folder of our own instead.
  std::string templ = (parent / (name + "-XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) return std::nullopt;
  if (!own_private_folder(templ)) return std::nullopt;
  return fs::path(templ);
}

Status make_private_folders(const fs::path& base, const fs::path& relative) {
  fs::path folder = base;
  for (const auto& part : relative) {
    if (part.empty()) continue;
    folder /= part;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(io_error_text(errno));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(folder.string() + "：" + io_error_text(errno));
    struct stat st {};
    std::optional<std::string> refused;
    if (::fstat(fd, &st) != 0) {
      refused = io_error_text(errno);
    } else if (st.st_uid != ::geteuid()) {
      refused = owner_text(st.st_uid);
    } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
      refused = io_error_text(errno);
    }
    ::close(fd);
    if (refused) return fail(folder.string() + "：" + *refused);
  }
  return {};
}

std::optional<fs::path> fresh_private_folder(const fs::path& parent, const std::string& prefix) {
  static const char* const kHex = "0123456789abcdef";
  for (int attempt = 0; attempt < 8; ++attempt) {
    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
    std::string name = prefix;
    for (unsigned char b : bytes) {
      name.push_back(kHex[b >> 4]);
      name.push_back(kHex[b & 15]);
    }
    const fs::path folder = parent / name;
    if (::mkdir(folder.c_str(), 0700) == 0) {
      if (!own_private_folder(folder)) return std::nullopt;
      return folder;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

Status create_tool_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(io_error_text(err == EEXIST ? ENOTDIR : err));
  }
  // The umask may have taken the owner's own bits away.
  if (::chmod(folder.c_str(), 0700) != 0) return fail(io_error_text(errno));
  return {};
}

std::optional<std::string> read_regular_file_no_follow(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        bytes.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) out = std::move(bytes);
      break;
    }
  }
  ::close(fd);
  return out;
}

Status make_executable(const std::filesystem::path& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return fail(io_error_text(errno));
  if (::chmod(program.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0) return fail(io_error_text(errno));
  return {};
}

}  // namespace corvane::platform
