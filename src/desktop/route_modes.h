#pragma once
// Route modes: pointing Claude Desktop at a provider (through the local gateway or
// directly), switching the route on and off, and going back to the official sign-in.
#include <optional>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/common/operation_result.h"
#include "lib/common/result.h"
#include "models/provider.h"

namespace corvane {

// {codePrepared, file, message, mode, ok}.
// A route provider file that exists but cannot be read is refused with the read error before
// anything is written.
Result<nlohmann::json> configure_claude_desktop(const AppHandle& app, const Provider& provider);
// {enabled, message, ok}.
Result<nlohmann::json> set_claude_desktop_route(const AppHandle& app, bool enabled,
                                                const std::optional<Provider>& desktop_provider,
                                                const std::optional<Provider>& cli_provider);
Result<OperationResult> restore_desktop_official_mode(const AppHandle& app);

// Runs work as one blocking task and waits for it; a task that ends abnormally answers the
// failure's text.
template <class T>
Result<T> run_blocking_task(std::function<Result<T>()> work);

}  // namespace corvane

#include "desktop/route_modes_inl.h"
