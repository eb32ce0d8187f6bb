#include "lib/common/files.h"

#include <atomic>
#include <mutex>

#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr unsigned kNewFileMode = 0600;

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
  if (platform::entry_kind(path, ec) == platform::EntryKind::link) {
    const fs::path resolved = platform::real_path(path, ec);
    if (!ec) return resolved;
  }
  return path;
}

fs::path sibling_of(const fs::path& target, const std::string& suffix) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path();
  const std::string name = path_utf8(target.filename());
  if (!suffix.empty()) return folder / utf8_path(name + suffix);
  return folder / utf8_path("." + name + ".tmp-" + std::to_string(platform::process_id()) + "-" +
                            std::to_string(g_sibling_counter++));
}

}  // namespace

Result<std::optional<std::string>> read_file(const fs::path& path) {
  std::error_code ec;
  platform::File file = platform::open_file(path, {}, ec);
  if (ec) {
    if (platform::is_not_found(ec) || ec == std::errc::not_a_directory) return std::optional<std::string>();
    return fail(io_error_text(ec));
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const std::size_t n = platform::read_some(file, buf, sizeof buf, ec);
    if (ec) return fail(io_error_text(ec));
    if (n == 0) break;
    bytes.append(buf, n);
  }
  return std::optional<std::string>(std::move(bytes));
}

Result<bool> file_exists(const fs::path& path) {
  std::error_code ec;
  platform::path_info(path, ec);
  if (!ec) return true;
  if (platform::is_not_found(ec)) return false;
  return fail(io_error_text(ec));
}

unsigned sibling_creation_mode(unsigned mode) {
  return (mode & 077) == 0 ? kNewFileMode : ((mode & 0777) | 0600);
}

Status replace_file(const fs::path& path, std::string_view bytes, const ReplaceOptions& options) {
  const fs::path target = write_target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path();
  if (options.create_folders) {
    if (auto ec = create_private_folders(folder)) return fail(io_error_text(ec));
  }

  std::error_code ec;
  const platform::FileInfo existing = platform::path_info(target, ec);
  const bool exists = !ec;
  unsigned mode = kNewFileMode;
  if (options.exact_mode) {
    mode = *options.exact_mode & 07777;
  } else if (exists) {
    mode = existing.permissions;
    if (options.mode == FileMode::secret) mode &= 07700;
  }

  const fs::path sibling = sibling_of(target, options.sibling_suffix);
  // A leftover of a fixed-name sibling is replaced by a fresh file of our own (never written
  // through, should it be a link).
  if (!options.sibling_suffix.empty()) (void)platform::remove_file(sibling);
  platform::File file =
      platform::open_file(sibling, {platform::OpenMode::create_new, false, sibling_creation_mode(mode)}, ec);
  if (ec) return fail(io_error_text(ec));
  auto abandon = [&](std::string text) -> Status {
    file.close();
    (void)platform::remove_file(sibling);
    return fail(std::move(text));
  };
  // The umask must neither loosen nor tighten the bits chosen above.
  if (auto set = platform::set_permissions(file, mode)) return abandon(io_error_text(set));
  // Keep the owner where allowed (an ordinary user cannot give a file away; the bits still hold).
  if (exists && !options.exact_mode) platform::set_owner_like(file, existing);
  if (auto written = platform::write_all(file, bytes)) return abandon(io_error_text(written));
  if (auto fault = fault_for(path, target)) return abandon(*fault);
  if (auto flushed = platform::flush_to_disk(file)) return abandon(io_error_text(flushed));
  if (auto closed = file.close()) {
    (void)platform::remove_file(sibling);
    return fail(io_error_text(closed));
  }
  if (auto renamed = platform::rename_replacing(sibling, target)) {
    (void)platform::remove_file(sibling);
    return fail(io_error_text(renamed));
  }
  platform::flush_folder(folder);
  return {};
}

Result<FileSnapshot> snapshot_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return fail(bytes.error());
  FileSnapshot snapshot{path, std::move(*bytes), kNewFileMode};
  if (snapshot.bytes) {
    std::error_code ec;
    const platform::FileInfo info = platform::path_info(path, ec);
    if (!ec) snapshot.mode = info.permissions;
  }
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
  if (platform::entry_kind(snapshot.path, ec) != platform::EntryKind::file) return {};
  if (auto removed = platform::remove_file(snapshot.path); removed && !platform::is_not_found(removed)) {
    return fail(io_error_text(removed));
  }
  return {};
}

void set_write_fault(std::optional<WriteFault> fault) {
  std::lock_guard lock(g_fault_mutex);
  g_fault = std::move(fault);
}

}  // namespace corvane
