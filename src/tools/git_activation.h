#pragma once
// Turning an unpacked Git staging folder into the live <root>/Git: the one-install-at-a-time
// guard, the check of the chosen target, and the activation itself, done by renames in a
// fixed PowerShell worker carried by run_proxy_script (first with the user's rights; after a
// refused rename that may pass, elevated once the user agrees in a warning box).
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane {
struct AppHandle;
}

namespace corvane::tools {

// Held for a whole Git installation; a second one is refused at once.
struct GitInstallGuard {
  std::unique_lock<std::mutex> lock;
};
Result<GitInstallGuard> begin_git_install();

// Nothing, or the first failing check's text (relative or not named `Git`, no parent, directly
// in a drive root, a link, a file where the folder or an ancestor should be).
Status validate_git_install_dir(const std::filesystem::path& target);

// "<pid>-<nanoseconds since the Unix epoch>" (0 before the epoch): the suffix of the staging
// and backup folders of one Git installation.
std::string git_folder_suffix();

// The path as text with every leading `\\?\` removed.
std::string strip_verbatim_prefix(const std::filesystem::path& path);

// "" when there was no old installation, else "；旧Git已保留在 <backup>"; or the user's text.
Result<std::string> activate_git_install(const AppHandle& handle, const std::filesystem::path& staging,
                                         const std::filesystem::path& target);

// The activation library: the header, the elevation functions, the worker and the line that
// hands a request's payload to Invoke-GitActivation.
const std::string& git_activation_library();
std::string_view git_activation_header_script();
std::string_view git_activation_worker_script();

// Success text or failure text of one worker answer.
struct GitVerdict {
  bool ok = false;
  bool retryable = false;
  std::string text;
};
GitVerdict judge_git_answer(const nlohmann::json& answer);

inline constexpr std::string_view kGitConfirmTitle = "Git安装授权";
inline constexpr std::string_view kGitConfirmText =
    "Git文件已解压，但Windows暂时拒绝启用安装目录。是否使用管理员权限重试目录切换？\n\n"
    "仅处理本次Git安装目录；不关闭安全防护、不接管整个磁盘权限、不强制结束你的终端。旧Git目录会保留用于回退。";

}  // namespace corvane::tools
