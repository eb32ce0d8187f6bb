#pragma once
// Where the video MCP component lives and how a package gets there: the chosen folder (the
// root file in the roaming application data, else the default under the local one), the
// folder rule, a verified installation of a zip held in memory (each version in a folder of
// its own, assembled in a staging folder and renamed into place before installed.json
// switches to it; a damaged version folder is moved aside first) and the move of an
// installation to another folder.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/common/result.h"
#include "mcp/video_release.h"

namespace corvane::mcp {

inline constexpr std::size_t kVideoArchiveLimit = 32 * 1024 * 1024;
inline constexpr std::uint64_t kVideoUnpackedLimit = 64 * 1024 * 1024;
inline constexpr std::string_view kFolderRuleText = "请选择有效的绝对安装目录，不能使用磁盘根目录或包含上级路径";
inline constexpr std::string_view kFolderOpenToOthersText = "所选目录可被其他用户修改，请选择只有当前用户可写的目录";

Result<std::filesystem::path> video_root_file_path();
// The current component folder.
Result<std::filesystem::path> video_install_dir();
// The trimmed folder, in the system's own separators, when it is absolute (with its drive on
// Windows), names a folder below the root, holds no ".." and the text has no control character,
// and when neither it nor a folder above it (up to the profile or the root) can be changed by
// another account.
Result<std::filesystem::path> validate_install_directory(std::string_view text);
Status save_video_install_root(const std::filesystem::path& root_file, const std::filesystem::path& root);

Status install_package_zip(const std::filesystem::path& root, const Release& release, std::string_view archive);
Status extract_package_zip(std::string_view archive, const Release& release, const std::filesystem::path& staging,
                           const std::filesystem::path& target_folder);
Status relocate_video_component(const std::filesystem::path& current_root, const std::filesystem::path& new_root,
                                const Release& release);
Status copy_component_files(const Release& release, const std::filesystem::path& staging,
                            const std::filesystem::path& source, const std::filesystem::path& target);

// Two folders are the same root when their roots and parts match (repeated and trailing
// separators ignored).
bool same_root(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace corvane::mcp
