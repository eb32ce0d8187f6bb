#pragma once
#include "lib/app_handle.h"
#include "lib/catalogue.h"
#include "platform/desktop.h"

namespace corvane {

// The one command dispatcher. Answers false for a name that is not a live command
// (nothing answered, nothing started); otherwise answers the call exactly once, at
// once for a synchronous command, later from the runtime for every other one.
bool invoke_handler(const AppHandle& app, platform::CommandCall call);

// The live row of exactly this name, or null (unknown name, or a row without a body yet).
const CommandRow* find_live_command(std::string_view name);

// Runs one row as invoke_handler does once it has found it: a synchronous row at once on
// this thread (its arguments ignored), any other on the runtime. The row must outlive the
// call; tests hand in rows of their own to reach the dispatcher's paths.
void dispatch_row(const CommandRow& row, const AppHandle& app, platform::CommandCall call);

// The framework's texts, used where the page calls something that is not a command.
std::string command_not_found_text(const std::string& name);

}  // namespace corvane
