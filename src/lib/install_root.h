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
// A folder that holds what the program did not put there is someone else's: its access list
// is never changed (on Windows a new list passes down the whole tree below it).
inline constexpr const char* kForeignRootOpenToOthersText = "安装目录可被其他用户修改且已有其他文件，请另选空目录或新目录";
// "所选目录中已有其他文件（<name>），…" for an existing folder chosen as the root.
std::string root_not_ours_text(const std::string& stranger);

std::optional<std::filesystem::path> install_root_file();

// Whether the existing folder `root` may hold the user's tools, which go onto the user's Path.
// One that is empty or holds only what the program puts in an install root
// (`stranger_in_tool_root`) is made safe where the platform may (`platform::secure_tool_folder`,
// up to the user's profile), else refused with kRootOpenToOthersText. Any other folder is
// judged as it stands and never changed (`platform::planted_program_risk`): refused with
// kForeignRootOpenToOthersText when others could change it. The reason goes to standard error.
// Used for a chosen or saved install root and for the npm prefix the program sets.
Status check_tool_root(const std::filesystem::path& root);
// The same for a folder the program itself made for the user's tools in the install root
// (<root>/npm-global, which npm fills): made safe where the platform may, whatever it holds.
Status check_own_tool_folder(const std::filesystem::path& folder);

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
// the system makes it. An existing folder that holds anything the program does not put in an
// install root is refused (`root_not_ours_text`) before anything is changed, and so is a folder
// (found or made) that `check_tool_root` refuses; neither is saved.
Result<InstallRootSet> set_install_root(const std::string& path, AppState& state);

}  // namespace corvane
