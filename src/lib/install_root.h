#pragma once
// The install root: chosen once by the user, kept in AppState for the running program and
// in install-root.txt (product folder under the roaming application-data folder).
#include <filesystem>
#include <optional>
#include <string>

#include "lib/app_handle.h"
#include "lib/common/result.h"

namespace corvane {

inline constexpr const char* kRootNotAbsoluteText = "无法创建安装目录：请填写从盘符或根目录开始的完整路径";
inline constexpr const char* kRootOpenToOthersText = "所选目录可被其他用户修改，请选择只有当前用户可写的目录";

std::optional<std::filesystem::path> install_root_file();

// Whether the existing folder `root` may hold the user's tools, which go onto the user's Path:
// made safe where the platform may (`platform::secure_tool_folder`, up to the user's profile),
// else refused with kRootOpenToOthersText; the reason goes to standard error. Used for a
// chosen or saved install root and for the npm prefix the program sets.
Status check_tool_root(const std::filesystem::path& root);

// The root stored in the file, or none (missing, unreadable, not UTF-8, empty once trimmed,
// or holding a control character, C1 included).
std::optional<std::filesystem::path> load_install_root();

// AppState's root, else the file's (then kept in AppState); empty when none is known.
std::filesystem::path state_install_root(AppState& state);

// The command's answer: the root's text, or none.
std::optional<std::string> get_install_root(AppState& state);

struct InstallRootSet {
  std::string path;
};
// A path holding NUL or another control character (C1 included), a relative one (on Windows
// "C:tools" too) and one the system cannot make (`platform::folder_as_made`: CON on Windows)
// are refused, with the reason, before anything is created; the root is kept and answered as
// the system makes it. A folder (found or made) that `check_tool_root` refuses is not saved.
Result<InstallRootSet> set_install_root(const std::string& path, AppState& state);

}  // namespace corvane
