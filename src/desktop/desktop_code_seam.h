#pragma once
// The blocking work that places the Claude Code executable Claude Desktop's Code feature
// expects. The component's own module installs its work here; until then the default only
// detects Claude Desktop and answers why nothing could be prepared.
#include <functional>
#include <mutex>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/common/result.h"

namespace corvane {

// A DesktopCodeResult (fields in declared order) or an error text.
using PrepareDesktopCode = std::function<Result<nlohmann::ordered_json>(const AppHandle&)>;

// The work installed for this application (AppHandle::desktop_code).
struct DesktopCodeState {
  std::mutex mutex;
  PrepareDesktopCode work;
};

Result<nlohmann::ordered_json> prepare_desktop_code_blocking(const AppHandle& app);

// Replaces the application's work (an empty function restores the default).
void set_prepare_desktop_code(const AppHandle& app, PrepareDesktopCode work);

}  // namespace corvane
