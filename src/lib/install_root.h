#pragma once
// The install root: chosen once by the user, kept in AppState for the running program and
// in install-root.txt (product folder under the roaming application-data folder).
#include <filesystem>
#include <optional>
#include <string>

#include "lib/app_handle.h"
#include "lib/common/result.h"

namespace corvane {

std::optional<std::filesystem::path> install_root_file();

// The root stored in the file, or none (missing, unreadable, not UTF-8, empty once trimmed,
// or holding a control character).
std::optional<std::filesystem::path> load_install_root();

// AppState's root, else the file's (then kept in AppState); empty when none is known.
std::filesystem::path state_install_root(AppState& state);

// The command's answer: the root's text, or none.
std::optional<std::string> get_install_root(AppState& state);

struct InstallRootSet {
  std::string path;
};
// A path holding NUL or another control character is refused before anything is created.
Result<InstallRootSet> set_install_root(const std::string& path, AppState& state);

}  // namespace corvane
