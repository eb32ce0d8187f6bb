#pragma once
// The "Claude Desktop.lnk" shortcut on the user's desktop: through the package's application
// identity when Claude Desktop is installed as a package, else to the per-user Claude.exe.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane {

// The fixed script block run with the detected installation folder as -FallbackInstallPath.
Result<std::string> desktop_shortcut_script(std::string_view fallback_install_path);

// The shortcut's path, or why it could not be placed.
Result<std::string> create_desktop_shortcut(const ToolStatus& status);

// Detects Claude Desktop and places the shortcut: {"message", "ok", "path"} in that order.
Result<nlohmann::ordered_json> create_desktop_shortcut_flow();

}  // namespace corvane
