#include "desktop/desktop_setup.h"

#include "desktop/desktop_code_seam.h"
#include "desktop/desktop_detection.h"
#include "desktop/desktop_shortcut.h"

namespace corvane {

namespace {

void add_failure(OperationResult& result, const std::string& error) {
  result.ok = false;
  result.message += "\nClaude Desktop 已安装，但设置尚未完成：" + error + "。请点击“修复安装”重试。";
}

// The localisation step: its success line, or its error.
Result<std::string> localize_again(const AppHandle& app, const ToolStatus& status, const DesktopSetupWorks& works) {
  auto release = localization_release_for_version(status.version);
  if (!release) return fail(release.error());
  emit_desktop_progress(app, "正在应用" + *release + "汉化…");
  auto run = works.run_localization(app, "install");
  if (!run) return fail(run.error());
  if (!run->ok) return fail(run->message);
  LocalizationStatus now = works.detect_localization();
  if (!now.localized || now.localization_release != *release) return fail("未能确认对应版本的汉化已生效");
  return *release + "汉化已完成，对话组件已就绪。";
}

// The Code component for the detected installation; a work a test installed on the
// application stands in for it, as it does for the Code command.
Result<nlohmann::ordered_json> prepare_code(const AppHandle& app, const ToolStatus& status) {
  PrepareDesktopCode installed;
  if (app.desktop_code) {
    std::lock_guard lock(app.desktop_code->mutex);
    installed = app.desktop_code->work;
  }
  return installed ? installed(app) : prepare_desktop_code(app, status);
}

}  // namespace

DesktopSetupWorks default_desktop_setup_works() {
  return {prepare_code, create_desktop_shortcut, run_desktop_localization, detect_desktop_localization};
}

OperationResult finish_desktop_install(const AppHandle& app, OperationResult result, bool localized_before,
                                       const DesktopSetupWorks& works) {
  if (!result.ok) return result;
  if (!result.detected || !result.detected->installed) {
    result.ok = false;
    result.message = "未能确认 Claude Desktop 的安装状态，请重新检测后重试。";
    return result;
  }
  const ToolStatus status = *result.detected;

  emit_desktop_progress(app, "正在准备对话组件…");
  auto code = works.prepare_code(app, status);
  if (!code) {
    add_failure(result, code.error());
    return result;
  }
  const auto message = code->find("message");
  result.message += "\n" + (message != code->end() && message->is_string() ? message->get<std::string>() : "");

  emit_desktop_progress(app, "正在创建桌面图标…");
  auto shortcut = works.create_shortcut(status);
  if (shortcut) {
    result.message += "\n桌面图标已创建。";
  } else {
    add_failure(result, shortcut.error());
  }

  if (localized_before) {
    auto localized = localize_again(app, status, works);
    if (localized) {
      result.message += "\n" + *localized;
    } else {
      add_failure(result, localized.error());
    }
  }
  return result;
}

OperationResult finish_desktop_install(const AppHandle& app, OperationResult result, bool localized_before) {
  return finish_desktop_install(app, std::move(result), localized_before, default_desktop_setup_works());
}

}  // namespace corvane
