#include "tools/installed_copy.h"

#include <system_error>

#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "platform/files.h"

namespace corvane::tools {
namespace fs = std::filesystem;

namespace {

// A folder as compared: the real one where it exists, without a trailing separator.
std::string comparable(const fs::path& folder) {
  std::error_code ec;
  fs::path p = platform::real_path(folder, ec);
  if (ec) p = folder.lexically_normal();
  std::string text = path_utf8(p);
  while (text.size() > 1 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> other_copy_notice(const platform::InstallRecord& record, const fs::path& running_folder) {
  if (!record.kept) return std::nullopt;
  const std::string running = path_utf8(running_folder);
  if (!record.location) {
    return "当前运行的 Corvane（" + running + "）是便携版，这台电脑上没有 Corvane 的安装记录。更新会另外安装一份 Corvane，"
           "完成后启动的是新安装的那一份，当前这份不会被更新。";
  }
  // Windows compares folder names without regard to case.
  if (equals_ci(comparable(*record.location), comparable(running_folder))) return std::nullopt;
  return "当前运行的 Corvane（" + running + "）不是已安装的那一份。更新会安装到 " + path_utf8(*record.location) +
         "，完成后启动的是那里的 Corvane，当前这份不会被更新。";
}

std::optional<std::string> running_copy_notice() {
  auto folder = platform::current_executable_dir();
  if (!folder) return std::nullopt;
  return other_copy_notice(platform::read_install_record(settings().tools.install_record_key), folder.value());
}

}  // namespace corvane::tools
