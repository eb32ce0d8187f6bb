#pragma once
// Detection of the installed Claude Desktop, the task guard of the localisation mutex and
// the progress event of long Claude Desktop operations.
#include <string>
#include <string_view>

#include "lib/app_handle.h"
#include "lib/common/operation_result.h"
#include "lib/common/result.h"
#include "desktop/desktop_settings.h"

namespace corvane {

inline constexpr const char* kDesktopProgressEvent = "corvane:claude-desktop-progress";
// The task mutex is held by another Windows account (its task, or a program of that account
// still holding it): nothing here can end it, so the text says what will.
inline constexpr const char* kDesktopTaskOtherAccountText =
    "另一个 Windows 账户正在进行汉化或恢复任务（或该账户中仍有程序占用任务标记），本账户无法继续。"
    "请在该账户中等待任务完成并退出 Corvane，或注销该账户、重启电脑后再试。";

// The detection script's output ("version|path") as a status; never fails.
ToolStatus parse_desktop_detection(std::string_view output);
ToolStatus detect_claude_desktop_package();

void emit_desktop_progress(const AppHandle& app, const std::string& text);
Status check_desktop_task_mutex();

}  // namespace corvane
