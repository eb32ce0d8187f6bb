#pragma once
#include "lib/app_handle.h"
#include "platform/desktop.h"

namespace corvane {

// The one command dispatcher. Answers false for a name that is not a live command
// (nothing answered, nothing started); otherwise answers the call exactly once, at
// once for a synchronous command, later from the runtime for every other one.
bool invoke_handler(const AppHandle& app, platform::CommandCall call);

// The framework's texts, used where the page calls something that is not a command.
std::string command_not_found_text(const std::string& name);

}  // namespace corvane
