#pragma once
// The background balance check and the low-balance alert window: every interval the active
// provider's CNY balance (DeepSeek, or the Pellow relay account) is read, and a balance
// below the threshold opens a small always-on-top window in the lower right corner.
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "desktop_background/weak_app.h"
#include "lib/common/result.h"
#include "platform/desktop.h"

namespace corvane {

// The background balance check: waits, then checks the active provider's balance at
// its interval for the life of the application (it ends once the application is gone).
// It is handed the application weakly, so starting it never holds the handle even briefly.
void balance_monitor_loop(WeakApp app);

// One pass of the check.
void check_balance_alert(const AppHandle& app);

// The test build's simulated low-balance alert.
void preview_balance_alert(AppHandle app);

// The payload the alert window reads: the last one stored, or "null" before any.
std::string current_balance_alert(const AppHandle& app);

// Destroys the balance-alert window when it exists; failures are ignored.
void close_balance_alert(const AppHandle& app);

// Stores the alert's payload and opens (or re-opens) the alert window.
Status show_balance_alert(const AppHandle& app, const std::string& name, double balance, bool preview);

// The provider in use: ccSwitchActive, the first ccSwitchProviders entry, active, the first
// providers entry — the first whose baseUrl is a non-empty string.
std::optional<nlohmann::json> active_provider_of_snapshot(const nlohmann::json& snapshot);

// ok true, not unlimited, currency CNY (any case), and a finite numeric balance below the threshold.
bool balance_is_low(const nlohmann::json& balance);

// Whether a provider's baseUrl is on the relay host (leading "www." prefixes removed, any case).
bool is_relay_base_url(const nlohmann::json& base_url);

// The alert keys: "name|baseUrl" of a provider, "<relay host>|balance-grant" of the relay account.
std::string provider_alert_key(const nlohmann::json& provider);
std::string relay_alert_key();

// Where the alert window goes on this monitor, in physical pixels: 438 × scale from the right
// edge and 262 × scale from the bottom edge, each product truncated toward zero and saturated
// to 32 bits (a scale that is not a number counts as 0).
std::pair<int, int> alert_window_position(const platform::Monitor& monitor);

// The alert's place on the monitor the main window is on; none when the main window, its
// monitor or the query fails (the window then stays where the system puts it).
std::optional<std::pair<int, int>> alert_position_near_main(platform::Desktop& desktop);

// The alert window's description (label, page, size, no frame, on top, created hidden).
platform::WindowSpec alert_window_spec();

}  // namespace corvane
