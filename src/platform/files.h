#pragma once
// Files and folders as the system holds them: open handles, positional reads, flushes to disk,
// renames with and without replacing, hard links, modes and owners. Errors are the system's
// own codes (errno here, GetLastError on Windows) in std::system_category, so their text comes
// from `system_error_text`; `is_not_found` and `is_already_there` compare them portably.
// Windows: a reparse point counts as a link (see windows_security.h, `reparse_is_link`).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane::platform {

// An open file, closed when it goes.
class File {
 public:
  File() = default;
  explicit File(std::intptr_t native) : native_(native) {}
  File(File&& other) noexcept : native_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return native_ != kNone; }
  // The descriptor (here) or HANDLE (Windows).
  std::intptr_t native() const { return native_; }
  std::intptr_t release();
  // Closes now: the error of the close, which for a written file may be the first sign of a lost write.
  std::error_code close();

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t native_ = kNone;
};

enum class OpenMode {
  read,       // an existing file, for reading
  create_new, // a new file for writing; fails when anything is at the path, a link included
  truncate,   // for writing: created, or an existing file emptied
};

struct OpenOptions {
  OpenMode mode = OpenMode::read;
  // False: a link (a reparse point on Windows) at the path itself is refused, not followed.
  bool follow_links = true;
  // Permission bits of a created file; on Windows, no group or other bits give it an
  // owner-only access list.
  unsigned permissions = 0600;
};

File open_file(const std::filesystem::path& path, const OpenOptions& options, std::error_code& ec);

// Up to `size` bytes at the current position (0 at the end), interrupted reads retried.
std::size_t read_some(const File& file, void* out, std::size_t size, std::error_code& ec);
// Up to `size` bytes at `offset` without moving the position (0 at the end).
std::size_t read_at(const File& file, std::uint64_t offset, void* out, std::size_t size, std::error_code& ec);
// All the bytes, interrupted and short writes retried.
std::error_code write_all(const File& file, std::string_view bytes);
// Flushes the written bytes to the disk.
std::error_code flush_to_disk(const File& file);

struct FileInfo {
  bool regular = false;
  bool folder = false;
  bool link = false;   // only from `entry_info`: the path itself is a link or reparse point
  std::uint64_t size = 0;
  unsigned permissions = 0;  // the mode's 07777 bits (on Windows 0600 when only its owner may
                             // read it, else 0644, and no write bits when it is read-only)
  bool owned_by_me = false;  // this account owns it
  std::uint32_t owner_id = 0;  // the owning account and group here; 0 on Windows
  std::uint32_t group_id = 0;
  // Which file it is: the device (volume serial number) and the file's number on it.
  std::uint64_t device = 0;
  std::uint64_t file_id = 0;
  // Last change of the content and of the entry (its status here, its metadata on Windows),
  // in nanoseconds since 1970 (only compared, never shown).
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
};

FileInfo file_info(const File& file, std::error_code& ec);
// The entry at the path: a link is described, not followed.
FileInfo entry_info(const std::filesystem::path& path, std::error_code& ec);
// What the path leads to, links followed.
FileInfo path_info(const std::filesystem::path& path, std::error_code& ec);
// The same without the owner and the permissions (left at their defaults): enough to tell one
// version of a file from another, and cheaper where the owner takes calls of its own.
FileInfo path_identity(const std::filesystem::path& path, std::error_code& ec);

// What stands at a path, the entry itself: a link (a symbolic link here; on Windows every
// reparse point `reparse_is_link` counts, junctions included) is never followed.
enum class EntryKind { missing, file, folder, link, other };
// `missing` without an error when nothing is there; `other` with `ec` when it cannot be read.
EntryKind entry_kind(const std::filesystem::path& path, std::error_code& ec);
inline EntryKind entry_kind(const std::filesystem::path& path) {
  std::error_code ignored;
  return entry_kind(path, ignored);
}
// One entry of a folder: its path (the folder's with the entry's name) and its own kind.
struct FolderEntry {
  std::filesystem::path path;
  EntryKind kind = EntryKind::other;
};
// The entries of one folder in the system's order, without "." and "..", each with its own
// kind: a link (on Windows every reparse point `reparse_is_link` counts) is listed as a link,
// never followed. An entry whose kind cannot be read is left out and the listing goes on; `ec`
// keeps the first such error, or the folder's own when it cannot be listed (what was read stays).
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, std::error_code& ec);

// The path with every link and junction on the way resolved (the entry must exist), as
// realpath gives it; on Windows the final path of the opened entry, without the \\?\ prefix.
std::filesystem::path real_path(const std::filesystem::path& path, std::error_code& ec);
// Removes the entry and, when it is a real folder, everything in it, depth first. A link or
// junction anywhere in the tree is removed as itself and never entered; nothing at the path
// is no error. Read-only files go as the others do. The first failure is returned after the
// rest was tried.
std::error_code remove_tree(const std::filesystem::path& path);

// Sets the permission bits (links followed). On Windows: no group or other bits give an
// owner-only access list, any of them the inherited one; no owner write bit sets read-only.
std::error_code set_permissions(const std::filesystem::path& path, unsigned permissions);
std::error_code set_permissions(const File& file, unsigned permissions);
// Gives the file the owner and group of `like` (best effort: an ordinary account cannot give
// a file away; nothing on Windows, where a new file already belongs to this account).
void set_owner_like(const File& file, const FileInfo& like);

// One folder, with these bits (owner-only on Windows without group or other bits); an error
// (`is_already_there`) when anything is at the path.
std::error_code make_folder(const std::filesystem::path& path, unsigned permissions);
// Creates the missing folders of `folder` with mode 0700 (existing ones stay as they are).
std::error_code create_private_folders(const std::filesystem::path& folder);
// Creates `folder` and the missing folders above it as any new folder is made (the umask's bits
// here, on Windows the access list its parent passes on). A folder already there, or a link to
// one, is no error; anything else at one of those paths is.
std::error_code make_directories(const std::filesystem::path& folder);
// A new file at `to` with the content of `from` (links followed) and its permission bits (on
// Windows its attributes, read-only included); an error (`is_already_there`) when anything is
// at `to`.
std::error_code copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file or a link (never a folder's content).
std::error_code remove_file(const std::filesystem::path& path);
// Renames, replacing a file at `to` in one step.
std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames only when nothing is at `to` (`is_already_there` otherwise), in one step.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// A second name for an existing file; `is_already_there` when `link` exists.
std::error_code hard_link(const std::filesystem::path& existing, const std::filesystem::path& link);
// Whether the error says hard links are not available on that file system.
bool links_unsupported(const std::error_code& error);
// Flushes a folder's entries (a rename in it) to the disk, best effort.
void flush_folder(const std::filesystem::path& folder);

// Hands the file to the C library (for a library that reads a descriptor, such as
// zip_fdopen): its descriptor, which then owns the file (`_open_osfhandle` on Windows), or -1.
int c_descriptor(File&& file);
void close_c_descriptor(int descriptor);

bool is_not_found(const std::error_code& error);
bool is_already_there(const std::error_code& error);

}  // namespace corvane::platform
