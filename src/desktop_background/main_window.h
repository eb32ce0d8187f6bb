#pragma once
#include "lib/app_handle.h"

namespace corvane {

// Shows, unminimises and focuses `main` (each failure ignored); with `open_balance` then
// emits corvane:open-balance-home with a null payload. Nothing at all without `main`.
void show_main_window(const AppHandle& app, bool open_balance);

}  // namespace corvane
