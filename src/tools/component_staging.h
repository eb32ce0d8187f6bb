#pragma once
// Component folders in the install root: the staging and backup siblings of a target folder
// and the swap of a complete staging folder into the target's place.
#include <filesystem>
#include <mutex>

#include "lib/common/result.h"

namespace corvane::tools {

// <parent>/<name>.installing-<pid>; `component` stands for a name that is missing or not UTF-8.
std::filesystem::path staging_dir_name(const std::filesystem::path& target);
// <parent>/<name>.previous-<pid>, same rule.
std::filesystem::path backup_dir_name(const std::filesystem::path& target);

// Moves the filled, verified staging folder into the target's place. Failures:
//   "无法暂存旧目录 {target}：{err}"   the old copy could not be set aside; nothing moved
//   "无法启用新目录 {target}：{err}"   the staging folder could not be moved in; old copy back,
//                                     the staging folder left for the caller
Status swap_staged_dir(const std::filesystem::path& staging, const std::filesystem::path& target);

// One installation per target folder at a time in this process, held from filling the staging
// folder to the swap (the staging and backup names are the same for every installation of
// one target). Waits for an earlier one.
std::unique_lock<std::mutex> lock_component_folder(const std::filesystem::path& target);

}  // namespace corvane::tools
