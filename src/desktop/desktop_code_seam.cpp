#include "desktop/desktop_code_seam.h"

#include "desktop/desktop_detection.h"

namespace corvane {

namespace {

Result<nlohmann::ordered_json> default_work(const AppHandle&) {
  ToolStatus desktop = detect_claude_desktop_package();
  if (!desktop.installed) return fail("请先安装 Claude Desktop。");
  return fail("此版本暂不能准备 Claude Desktop 的 Code 组件。");
}
}  // namespace

Result<nlohmann::ordered_json> prepare_desktop_code_blocking(const AppHandle& app) {
  PrepareDesktopCode work;
  if (app.desktop_code) {
    std::lock_guard lock(app.desktop_code->mutex);
    work = app.desktop_code->work;
  }
  return work ? work(app) : default_work(app);
}

void set_prepare_desktop_code(const AppHandle& app, PrepareDesktopCode work) {
  if (!app.desktop_code) return;
  std::lock_guard lock(app.desktop_code->mutex);
  app.desktop_code->work = std::move(work);
}

}  // namespace corvane
