#include "desktop/desktop_code_seam.h"

#include "desktop/desktop_detection.h"
#include "lib/app_identity.h"
#include "lib/common/path_utf8.h"

namespace corvane {

namespace fs = std::filesystem;

Result<nlohmann::ordered_json> prepare_desktop_code_blocking(const AppHandle& app) {
  PrepareDesktopCode work;
  if (app.desktop_code) {
    std::lock_guard lock(app.desktop_code->mutex);
    work = app.desktop_code->work;
  }
  if (work) return work(app);
  return prepare_desktop_code(app, detect_claude_desktop_package());
}

Result<fs::path> test_package_path(const AppHandle& app, const std::string& file_name) {
  if (!is_test_build(app)) return fail("本地测试资源仅供 Corvane 测试版使用。");
  auto dir = app_resource_dir(app);
  if (!dir) return fail("读取测试资源目录失败：" + dir.error());
  for (const fs::path& candidate : {*dir / "resources" / "test-packages" / utf8_path(file_name), *dir / "test-packages" / utf8_path(file_name)}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return fail("测试资源缺失：" + file_name);
}

void set_prepare_desktop_code(const AppHandle& app, PrepareDesktopCode work) {
  if (!app.desktop_code) return;
  std::lock_guard lock(app.desktop_code->mutex);
  app.desktop_code->work = std::move(work);
}

}  // namespace corvane
