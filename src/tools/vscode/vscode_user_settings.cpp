#include "tools/vscode/vscode_user_settings.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "lib/common/files.h"
#include "lib/common/io_error.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "tools/vscode/vscode_json_edits.h"

namespace corvane::tools::vscode {
namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::vector<fs::path> vscode_user_folders(const fs::path& roaming, const fs::path& launcher) {
  std::vector<fs::path> folders{roaming / "Code" / "User"};
  if (const fs::path insiders = roaming / "Code - Insiders" / "User"; is_folder(insiders)) folders.push_back(insiders);
  const fs::path bin = launcher.parent_path();
  if (!bin.empty() && bin.has_parent_path() && bin.parent_path() != bin) {
    if (const fs::path portable = bin.parent_path() / "data" / "user-data" / "User"; is_folder(portable))
      folders.push_back(portable);
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

std::vector<fs::path> vscode_settings_files(const std::vector<fs::path>& user_folders) {
  std::vector<fs::path> files;
  for (const auto& folder : user_folders) {
    files.push_back(folder / "settings.json");
    std::error_code ec;
    fs::directory_iterator it(folder / "profiles", ec);
    if (ec) continue;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      if (const fs::path file = it->path() / "settings.json"; is_regular(file)) files.push_back(file);
    }
  }
  return files;
}

Result<std::optional<std::string>> read_vscode_file(const fs::path& path, std::string_view read_prefix) {
  if (!is_regular(path)) return std::optional<std::string>();
  auto read = read_file(path);
  if (!read) return fail(std::string(read_prefix) + read.error());
  if (!read.value()) return std::optional<std::string>();
  if (!valid_utf8(*read.value())) return fail(std::string(read_prefix) + "文件内容不是有效的 UTF-8 文本");
  return read.value();
}

Status update_vscode_settings(const fs::path& launcher) {
  const auto roaming = platform::known_folder(platform::KnownFolder::RoamingAppData);
  if (!roaming) return fail("无法定位 VS Code 用户配置目录");
  for (const auto& file : vscode_settings_files(vscode_user_folders(*roaming, launcher))) {
    if (file.has_parent_path()) {
      std::error_code ec;
      fs::create_directories(file.parent_path(), ec);
      if (ec) return fail("创建 VS Code 配置目录失败：" + io_error_text(ec));
    }
    auto text = read_vscode_file(file, "读取 VS Code settings.json 失败：");
    if (!text) return fail(text.error());
    auto rewritten = settings_with_vscode_keys(text.value());
    if (!rewritten) return fail(rewritten.error());
    if (auto written = replace_file(file, rewritten.value()); !written)
      return fail("写入 VS Code settings.json 失败：" + written.error());
  }
  return {};
}

}  // namespace corvane::tools::vscode
