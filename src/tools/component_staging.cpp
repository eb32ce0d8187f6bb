#include "tools/component_staging.h"

#include <map>
#include <memory>
#include <string>

#include "lib/common/folder_swap.h"
#include "lib/common/path_utf8.h"
#include "lib/common/text.h"
#include "platform/os.h"

namespace corvane::tools {
namespace fs = std::filesystem;

namespace {

fs::path sibling(const fs::path& target, const char* infix) {
  fs::path name = target.filename();
  std::string base;
  try {
    base = path_utf8(name);
  } catch (const std::exception&) {
    // Not Unicode (a lone surrogate in a Windows name): no text to build on.
  }
  if (base.empty() || !valid_utf8(base)) base = "component";
  return target.parent_path() / utf8_path(base + infix + std::to_string(platform::process_id()));
}

}  // namespace

fs::path staging_dir_name(const fs::path& target) { return sibling(target, ".installing-"); }

fs::path backup_dir_name(const fs::path& target) { return sibling(target, ".previous-"); }

Status swap_staged_dir(const fs::path& staging, const fs::path& target) {
  auto failure = swap_folder(staging, target, backup_dir_name(target));
  if (!failure) return {};
  const std::string shown = utf8_lossy(path_utf8(target));
  if (failure->step == SwapStep::SetAside) return fail("无法暂存旧目录 " + shown + "：" + failure->io_text);
  return fail("无法启用新目录 " + shown + "：" + failure->io_text);
}

std::unique_lock<std::mutex> lock_component_folder(const fs::path& target) {
  static std::mutex table_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::mutex* folder_mutex = nullptr;
  {
    std::lock_guard table(table_mutex);
    auto& slot = locks[path_utf8(target.lexically_normal())];
    if (!slot) slot = std::make_unique<std::mutex>();
    folder_mutex = slot.get();
  }
  return std::unique_lock<std::mutex>(*folder_mutex);
}

}  // namespace corvane::tools
