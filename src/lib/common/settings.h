#pragma once
// The program's settings: hosts of outside services, fixed download digests, limits and
// durations, with their production values. One record for the process; tests replace
// fields before they exercise a feature (never read from the environment).
#include "companions/companion_settings.h"
#include "desktop/desktop_settings.h"
#include "lib/common/common_settings.h"
#include "mcp/mcp_settings.h"
#include "models/model_settings.h"
#include "models/relay_settings.h"
#include "tools/tool_settings.h"
#include "tools/vscode/vscode_settings.h"

namespace corvane {

struct Settings {
  CommonSettings common;
  ToolSettings tools;
  ModelSettings models;
  RelaySettings relay;
  DesktopSettings desktop;
  McpSettings mcp;
  CompanionSettings companions;
  VscodeSettings vscode;
};

// The process-wide record (production values until a test changes them).
Settings& settings();

}  // namespace corvane
