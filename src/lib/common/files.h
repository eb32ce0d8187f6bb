#pragma once
// The one way the program reads and replaces its files: a missing file and an unreadable one
// are different answers; a replacement goes through a temporary sibling created exclusively,
// flushed to disk and renamed over the target; a snapshot restores through the same replace.
// Error texts are the system's message and " (os error N)".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/common/result.h"
#include "platform/files.h"

namespace corvane {

// The whole file; none when nothing is there (the path or a folder above it is missing); the
// system's text for any other failure (a folder, no permission, a read error).
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

// Whether anything is at the path: false only when it is absent, an error for any other
// failure to look (so an unreadable file is never taken for a missing one).
Result<bool> file_exists(const std::filesystem::path& path);

// How a replacement sets the permission bits. A new file is always created 0600.
enum class FileMode {
  keep,    // an existing file keeps its bits (a file that holds no secret)
  secret,  // an existing file keeps its owner's bits and loses group and other bits
};

struct ReplaceOptions {
  FileMode mode = FileMode::keep;
  // Exact bits for the result, whatever stood there (a roll-back puts the old bits back).
  std::optional<unsigned> exact_mode;
  // Empty: a hidden sibling with a unique name. Otherwise the sibling is the file's name with
  // this appended ("settings.json" + ".tmp"); a leftover of that name is removed first.
  std::string sibling_suffix;
  // Creates missing folders above the file (0700) first.
  bool create_folders = false;
};

// Replaces the file's content. A symbolic link is followed: the file it points at is
// replaced and the link stays. On failure the earlier file is intact and the sibling removed.
Status replace_file(const std::filesystem::path& path, std::string_view bytes, const ReplaceOptions& options = {});

// The bits the temporary sibling of a replacement is created with, for a result of `mode`:
// 0600 when the result is private, else the result's bits with the owner's read and write. On
// Windows a file created without group and other bits gets an owner-only access list, which
// the rename would carry onto the target; created with them it takes what its folder passes
// on, so a file of another program (VS Code's settings.json) keeps the entries it inherited.
unsigned sibling_creation_mode(unsigned mode);

// Creates the missing folders of `folder` with mode 0700 (existing ones stay as they are).
using platform::create_private_folders;

// What stood at a path before a change: its bytes and bits, or nothing.
struct FileSnapshot {
  std::filesystem::path path;
  std::optional<std::string> bytes;  // none: there was no file
  unsigned mode = 0600;
};

// Fails (with the read error) when the file exists but cannot be read, so a roll-back never
// deletes a file it could not save.
Result<FileSnapshot> snapshot_file(const std::filesystem::path& path);

// Puts the file back as it was: its bytes and bits through `replace_file`, or, when there was
// none, removes a regular file that was created since.
Status restore_file(const FileSnapshot& snapshot);

// Test seam: while set, replacing the file at `path` fails with `text` after the temporary
// sibling was written, as a full disk would. Tests scope it with `ScopedWriteFault`.
struct WriteFault {
  std::filesystem::path path;
  std::string text;
};
void set_write_fault(std::optional<WriteFault> fault);

struct ScopedWriteFault {
  explicit ScopedWriteFault(WriteFault fault) { set_write_fault(std::move(fault)); }
  ~ScopedWriteFault() { set_write_fault(std::nullopt); }
  ScopedWriteFault(const ScopedWriteFault&) = delete;
  ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
};

}  // namespace corvane
