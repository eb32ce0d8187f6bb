// Folder names on Windows: the documented rules of windows_names.h on the path's UTF-8 text.
#include "platform/folder_names.h"

#include "base/path_utf8.h"
#include "platform/windows_names.h"

namespace corvane::platform {

Result<std::filesystem::path> folder_as_made(const std::filesystem::path& folder) {
  const std::string text = path_utf8(folder);
  if (const auto device = windows_reserved_name(text)) {
    return fail("「" + *device + "」是 Windows 保留的设备名，不能用作文件夹名");
  }
  return utf8_path(windows_trimmed_path(text));
}

}  // namespace corvane::platform
