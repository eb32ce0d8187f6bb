#include "tools/vscode/vscode_locale.h"

#include <nlohmann/json.hpp>

#include "lib/common/download.h"
#include "lib/common/files.h"
#include "lib/common/folder_swap.h"
#include "lib/common/http_client.h"
#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/files.h"
#include "platform/os.h"
#include "tools/vscode/vscode_cli.h"
#include "tools/vscode/vscode_extensions.h"
#include "tools/vscode/vscode_json_edits.h"
#include "tools/vscode/vscode_user_settings.h"

namespace corvane::tools::vscode {
namespace fs = std::filesystem;

namespace {

bool pack_current(const fs::path& launcher) {
  const auto version = vscode_list_extensions(launcher, kLanguagePackId);
  return version && compare_dotted_versions(*version, kLanguagePackVersion) >= 0;
}

fs::path language_pack_path() {
  const auto local = platform::known_folder(platform::KnownFolder::LocalAppData);
  std::error_code ec;
  const fs::path base = local ? *local : fs::temp_directory_path(ec);
  return base / "corvane" / "vscode" / utf8_path(settings().vscode.language_pack.file_name);
}

std::optional<std::string> install_language_pack(const AppHandle& app, const fs::path& launcher) {
  emit_vscode_progress(app, "detect", "正在检测 VS Code 简体中文语言包…");
  if (pack_current(launcher)) return std::nullopt;
  emit_vscode_progress(app, "download", "正在从 COS 下载并校验 VS Code 简体中文语言包…");
  auto client = http_client();
  if (!client) return client.error();
  const auto& pack = settings().vscode.language_pack;
  auto downloaded = download_verified(*client.value(), "https://" + settings().models.object_storage_host + pack.url_path,
                                      language_pack_path(), pack.sha256);
  if (!downloaded) return downloaded.error();
  if (auto failed = vscode_install_extension(app, launcher, downloaded->path, "VS Code 简体中文语言包")) return failed;
  if (!pack_current(launcher)) return std::string("安装后未检测到 VS Code 简体中文语言包，请关闭 VS Code 后重试。");
  return std::nullopt;
}

// Copies the file's bytes to `backup` only when nothing is there: written completely to a
// sibling first and then linked in under the backup's name, which never replaces an entry.
Status keep_backup(const fs::path& backup, const std::string& bytes) {
  if (entry_exists(backup)) return {};
  const fs::path sibling = backup.parent_path() / utf8_path("." + path_utf8(backup.filename()) + ".tmp-" + std::to_string(platform::process_id()));
  (void)platform::remove_file(sibling);
  if (auto written = replace_file(sibling, bytes); !written) return written;
  const std::error_code linked = platform::hard_link(sibling, backup);
  (void)platform::remove_file(sibling);
  if (linked && !platform::is_already_there(linked)) return fail(io_error_text(linked));
  return {};
}

}  // namespace

fs::path vscode_argv_path(const fs::path& launcher, const fs::path& profile) {
  if (auto portable = platform::env("VSCODE_PORTABLE"); portable && !portable->empty())
    return utf8_path(*portable) / "argv.json";
  fs::path folder = launcher.has_parent_path() ? launcher.parent_path() : fs::path(".");
  if (folder.filename() == "bin") folder = folder.parent_path();
  std::error_code ec;
  if (fs::is_directory(folder / "data", ec)) return folder / "data" / "argv.json";
  if (ascii_lower(path_utf8(launcher.filename())).find("insiders") != std::string::npos)
    return profile / ".vscode-insiders" / "argv.json";
  return profile / ".vscode" / "argv.json";
}

std::optional<std::string> set_vscode_argv_locale(const fs::path& path) {
  auto text = read_vscode_file(path, "读取 VS Code 语言配置失败：");
  if (!text) return text.error();
  auto rewritten = argv_with_chinese_locale(text.value());
  if (!rewritten) return rewritten.error();
  if (!rewritten.value()) return std::nullopt;
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return io_error_text(ec);
  }
  if (text.value()) {
    fs::path backup = path;
    backup.replace_extension("json.corvane.bak");
    if (auto kept = keep_backup(backup, *text.value()); !kept)
      return "备份 VS Code 语言配置失败，未修改原文件：" + kept.error();
  }
  if (auto written = replace_file(path, *rewritten.value()); !written)
    return "写入 VS Code 简体中文设置失败：" + written.error();
  return std::nullopt;
}

std::optional<std::string> setup_vscode_chinese_locale(const AppHandle& app, const fs::path& launcher) {
  if (auto failed = install_language_pack(app, launcher)) return failed;
  emit_vscode_progress(app, "configure", "正在将 VS Code 显示语言设为简体中文…");
  const auto profile = platform::known_folder(platform::KnownFolder::Profile);
  if (!profile) return std::string("无法定位 VS Code 用户目录");
  return set_vscode_argv_locale(vscode_argv_path(launcher, *profile));
}

}  // namespace corvane::tools::vscode
