#pragma once
// Detection of the installed Claude Desktop, the task guard of the localisation mutex and
// the progress event of long Claude Desktop operations.
#include <string>
#include <string_view>

#include "lib/app_handle.h"
#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane {

inline constexpr const char* kDesktopProgressEvent = "corvane:claude-desktop-progress";
inline constexpr const char* kDesktopTaskMutex = "Global\\ClaudeDesktopZhCn-Installer";

// The detection script's output ("version|path") as a status; never fails.
ToolStatus parse_desktop_detection(std::string_view output);
ToolStatus detect_claude_desktop_package();

void emit_desktop_progress(const AppHandle& app, const std::string& text);
Status check_desktop_task_mutex();

}  // namespace corvane
