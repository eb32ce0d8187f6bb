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
  std::error_code ec;
  if (entry_exists(backup)) {
    if (!entry_exists(target)) {
      // The earlier old copy: back to its place before anything else happens.
      fs::rename(backup, target, ec);
      if (ec) return SwapFailure{SwapStep::SetAside, io_error_text(ec)};
    } else {
      (void)platform::remove_tree(backup);
    }
  }
  if (entry_exists(target)) {
    fs::rename(target, backup, ec);
    if (ec) return SwapFailure{SwapStep::SetAside, io_error_text(ec)};
  }
  fs::rename(staging, target, ec);
  if (ec) {
    std::string text = io_error_text(ec);
    std::error_code ignored;
    if (entry_exists(backup) && !entry_exists(target)) fs::rename(backup, target, ignored);
    return SwapFailure{SwapStep::Enable, text};
  }
  // The old copy as it stood: a junction (a folder moved to another drive) goes as itself.
  (void)platform::remove_tree(backup);
  return std::nullopt;
}

}  // namespace corvane
