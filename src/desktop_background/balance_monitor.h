#pragma once
#include "lib/app_handle.h"

namespace corvane {

// The background balance check: waits, then checks the active provider's balance at
// its interval for the life of the process.
void balance_monitor_loop(AppHandle app);

// The test build's simulated low-balance alert.
void preview_balance_alert(AppHandle app);

// Destroys the balance-alert window when it exists; failures are ignored.
void close_balance_alert(const AppHandle& app);

}  // namespace corvane
