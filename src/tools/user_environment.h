#pragma once
// Persistent changes of the current user's environment (never the machine's). The changes of
// this process run one at a time (one in-process lock), so two installs cannot each write the
// Path from the same old value.
//
// The Path is read raw (%VAR% entries stay unexpanded) and written back with its own value
// kind (REG_EXPAND_SZ when new), then WM_SETTINGCHANGE "Environment" is broadcast: on Windows
// straight through the registry (platform/user_path.h, the key settings().tools.user_path_key),
// elsewhere by a fixed Windows PowerShell script run hidden with the folder in CORVANE_PATH.
// Entries name the same folder when equal ignoring case after trailing backslashes are removed;
// empty and blank entries are dropped whenever the Path is written. A user variable is always
// set by a fixed script with its inputs in CORVANE_* variables.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/result.h"

namespace corvane::tools {

// Appends `folder` unless an entry names it already (then nothing is written).
Status add_user_path(const std::filesystem::path& folder);
// Removes every entry naming `folder`; the Path is always rewritten.
Status remove_user_path(const std::filesystem::path& folder);
// Sets a persistent user variable.
Status set_user_variable(std::string_view name, std::string_view value);

// The entry rules over the Path's text: the Path with `folder` appended, or none when an entry
// names it already; the Path without the entries naming `folder`.
std::optional<std::string> path_with_entry(std::string_view path, std::string_view folder);
std::string path_without_entry(std::string_view path, std::string_view folder);

// The fixed scripts (tagged corvane-user-path-add, corvane-user-path-remove,
// corvane-user-variable).
const std::string& add_user_path_script();
const std::string& remove_user_path_script();
const std::string& set_user_variable_script();

}  // namespace corvane::tools
