#include "desktop/desktop_shortcut.h"

#include <filesystem>
#include <system_error>

#include "desktop/desktop_detection.h"
#include "lib/common/json_depth.h"
#include "lib/common/path_text_check.h"
#include "lib/common/path_utf8.h"
#include "lib/common/powershell.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"

namespace corvane {

// scripts/claude_desktop_shortcut.ps1, embedded at build time.
std::string_view claude_desktop_shortcut_script();

namespace {
std::string strip_trailing_newlines(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}
}  // namespace

Result<std::string> desktop_shortcut_script(std::string_view fallback_install_path) {
  auto quoted = ps_quote(fallback_install_path);
  if (!quoted) return fail(quoted.error());
  return tagged_script("claude-desktop-shortcut",
                       "& {\n" + strip_trailing_newlines(claude_desktop_shortcut_script()) + "\n} -FallbackInstallPath " + *quoted);
}

Result<std::string> create_desktop_shortcut(const ToolStatus& status) {
  if (!status.installed) return fail("请先安装 Claude Desktop");
  auto script = desktop_shortcut_script(status.path);
  if (!script) return fail("创建桌面图标失败：" + script.error());
  auto run = run_command_with_timeout(powershell_exe(),
                                      {"-NoProfile", "-NonInteractive", "-EncodedCommand", encode_powershell_command(*script)},
                                      std::chrono::seconds(settings().desktop.shortcut_timeout_seconds));
  if (!run) return fail("创建桌面图标失败：" + run.error());
  const OutputText text = output_text(run.value());
  if (run->exit_code != 0) return fail("创建桌面图标失败：" + text.err);

  const auto reply = parse_json_guarded(trim(text.out));
  if (reply.is_discarded()) return fail("桌面快捷方式返回格式错误");
  const auto path = reply.is_object() ? reply.find("path") : reply.end();
  if (path == reply.end() || !path->is_string()) return fail("未返回桌面快捷方式路径");
  const auto ok = reply.find("ok");
  std::error_code ec;
  const std::string shortcut = path->get<std::string>();
  if (ok == reply.end() || *ok != true || !is_clean_path_text(shortcut) ||
      !std::filesystem::is_regular_file(utf8_path(shortcut), ec)) {
    return fail("未能验证桌面快捷方式");
  }
  return shortcut;
}

Result<nlohmann::ordered_json> create_desktop_shortcut_flow() {
  auto path = create_desktop_shortcut(detect_claude_desktop_package());
  if (!path) return fail(path.error());
  nlohmann::ordered_json out;
  out["message"] = "Claude Desktop 桌面图标已创建";
  out["ok"] = true;
  out["path"] = *path;
  return out;
}

}  // namespace corvane
