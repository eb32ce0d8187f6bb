// Stand-ins until the localisation itself is part of this build: nothing counts as
// localised, and a run answers why it cannot start.
#include "desktop/desktop_localization.h"

namespace corvane {

LocalizationStatus detect_desktop_localization() {
  LocalizationStatus status;
  status.message = "此版本暂不能检测 Claude Desktop 的中文界面。";
  return status;
}

Result<OperationResult> run_desktop_localization(const AppHandle&, const std::string&) {
  return fail("此版本暂不能切换 Claude Desktop 的中文界面。");
}

}  // namespace corvane
