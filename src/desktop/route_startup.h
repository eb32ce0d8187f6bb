#pragma once
#include <optional>
#include <string>

#include "lib/app_handle.h"

namespace corvane {

// At start: when Claude Desktop is configured to use the local gateway, starts it.
// Answers the start error, if any (never fatal: the caller only reports it).
std::optional<std::string> start_gateway_if_desktop_uses_it(const AppHandle& app);

}  // namespace corvane
