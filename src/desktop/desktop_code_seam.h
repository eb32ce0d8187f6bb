#pragma once
// The blocking work that places the Claude Code executable Claude Desktop's Code feature
// expects (desktop_code/ does it), and the test packages a test build may carry in its
// resources. A test can install a work of its own in place of the real one.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane {

// A DesktopCodeResult (fields in declared order) or an error text.
using PrepareDesktopCode = std::function<Result<nlohmann::ordered_json>(const AppHandle&)>;

// The work installed for this application (AppHandle::desktop_code).
struct DesktopCodeState {
  std::mutex mutex;
  PrepareDesktopCode work;
};

// Detects Claude Desktop afresh, then prepare_desktop_code (or the installed test work).
Result<nlohmann::ordered_json> prepare_desktop_code_blocking(const AppHandle& app);

// Places the Code component the detected Claude Desktop expects: a DesktopCodeResult
// {ok, version, path, reused, backup, message} or an error text. Emits no events.
Result<nlohmann::ordered_json> prepare_desktop_code(const AppHandle& app, const ToolStatus& desktop);

// A local test package `file_name` from the resource folder's `resources/test-packages` or
// `test-packages`; only the test build may use one.
Result<std::filesystem::path> test_package_path(const AppHandle& app, const std::string& file_name);

// Replaces the application's work (an empty function restores the real one).
void set_prepare_desktop_code(const AppHandle& app, PrepareDesktopCode work);

}  // namespace corvane
