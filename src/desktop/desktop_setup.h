#pragma once
// What a freshly installed, switched or repaired Claude Desktop needs from the program: the
// Code component's executable, the desktop shortcut and, when it was shown in Chinese before,
// the localisation again. Each step reports its progress first and adds one line to the
// installation's result.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/desktop_localization.h"
#include "lib/app_handle.h"
#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane {

// The works the steps call; the defaults are the program's own.
struct DesktopSetupWorks {
  std::function<Result<nlohmann::ordered_json>(const AppHandle&, const ToolStatus&)> prepare_code;
  std::function<Result<std::string>(const ToolStatus&)> create_shortcut;
  std::function<Result<OperationResult>(const AppHandle&, const std::string& action)> run_localization;
  std::function<LocalizationStatus()> detect_localization;
};

DesktopSetupWorks default_desktop_setup_works();

OperationResult finish_desktop_install(const AppHandle& app, OperationResult result, bool localized_before,
                                       const DesktopSetupWorks& works);
OperationResult finish_desktop_install(const AppHandle& app, OperationResult result, bool localized_before);

}  // namespace corvane
