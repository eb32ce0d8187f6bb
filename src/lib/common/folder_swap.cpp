#include "lib/common/folder_swap.h"

#include <system_error>

#include "lib/common/io_error.h"
#include "platform/files.h"

namespace corvane {
namespace fs = std::filesystem;

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return platform::entry_kind(path, ec) != platform::EntryKind::missing && !ec;
}

std::optional<SwapFailure> swap_folder(const fs::path& staging, const fs::path& target, const fs::path& backup) {
  if (entry_exists(backup)) {
    if (!entry_exists(target)) {
      // The earlier old copy: back to its place before anything else happens.
      if (auto moved = platform::rename_no_replace(backup, target)) {
        return SwapFailure{SwapStep::SetAside, io_error_text(moved)};
      }
    } else {
      (void)platform::remove_tree(backup);
    }
  }
  // The system's own errors: std::filesystem's rename on Windows turns most into EIO.
  if (entry_exists(target)) {
    if (auto moved = platform::rename_no_replace(target, backup)) {
      return SwapFailure{SwapStep::SetAside, io_error_text(moved)};
    }
  }
  if (auto enabled = platform::rename_no_replace(staging, target)) {
    std::string text = io_error_text(enabled);
    if (entry_exists(backup) && !entry_exists(target)) (void)platform::rename_no_replace(backup, target);
    return SwapFailure{SwapStep::Enable, text};
  }
  // The old copy as it stood: a junction (a folder moved to another drive) goes as itself.
  (void)platform::remove_tree(backup);
  return std::nullopt;
}

}  // namespace corvane
