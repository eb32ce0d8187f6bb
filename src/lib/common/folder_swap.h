#pragma once
// Replacing an installed folder by a complete staging folder through renames only: the old
// copy is set aside under a backup name, the staging folder renamed into place, and on a
// failure the old copy put back. A backup is never deleted while its target is missing: it
// may be the only old copy left by an earlier failed put-back, so it is moved back first.
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

enum class SwapStep {
  SetAside,  // the old copy could not be moved to the backup name; nothing moved
  Enable,    // the staging folder could not be renamed into place; the old copy is back
};

struct SwapFailure {
  SwapStep step = SwapStep::SetAside;
  std::string io_text;  // io_error_text of the failed rename
};

// Moves `staging` into the place of `target`, using `backup` for the old copy, which is
// deleted after success (a failed deletion is ignored). None on success.
std::optional<SwapFailure> swap_folder(const std::filesystem::path& staging, const std::filesystem::path& target,
                                       const std::filesystem::path& backup);

// Whether anything stands at `path` (its attributes can be read; links not followed).
bool entry_exists(const std::filesystem::path& path);

}  // namespace corvane
