#include "desktop/elevated_log.h"

#include <fstream>
#include <system_error>

#include "lib/common/path_utf8.h"
#include "lib/common/io_error.h"
#include "lib/common/text.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane {

namespace fs = std::filesystem;

Result<ElevatedLog> create_elevated_log(std::string_view file_name) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return fail(io_error_text(ec));
  auto folder = platform::fresh_private_folder(temp, "corvane-claude-");
  if (!folder) return fail("无法创建安装日志目录：" + path_utf8(temp));
  ElevatedLog log{*folder, *folder / utf8_path(file_name)};
  std::ofstream create(log.file, std::ios::binary | std::ios::trunc);
  if (!create) {
    remove_elevated_log(log);
    return fail("无法创建安装日志：" + path_utf8(log.file));
  }
  return log;
}

std::string read_elevated_log(const ElevatedLog& log) {
  auto bytes = platform::read_regular_file_no_follow(log.file);
  return bytes ? utf8_lossy(*bytes) : std::string();
}

void remove_elevated_log(const ElevatedLog& log) {
  (void)platform::remove_tree(log.folder);
}

}  // namespace corvane
