#include "desktop/desktop_code_seam.h"

namespace corvane {

Result<nlohmann::ordered_json> prepare_desktop_code(const AppHandle&, const ToolStatus& desktop) {
  if (!desktop.installed) return fail("请先安装 Claude Desktop。");
  return fail("此版本暂不能准备 Claude Desktop 的 Code 组件。");
}

}  // namespace corvane
