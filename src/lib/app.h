#pragma once
// Start-up and application assembly.
#include <functional>

#include "context/asset_table.h"
#include "lib/app_handle.h"
#include "platform/desktop.h"

namespace corvane {

// The program: builds the context on its own thread, runs the framework, answers the exit code.
int run();

// The same assembly on a given desktop (the headless one in tests and corvane-invoke).
// `on_ready`, when given, receives the application handle once setup_app has run.
int run_with(platform::Desktop& desktop, const context::AssetTable& assets,
             std::function<void(const AppHandle&)> on_ready = {});

Status setup_app(const AppHandle& app);
void on_main_window_event(const AppHandle& app, platform::WindowEvent& event);
void on_second_instance(const AppHandle& app);

}  // namespace corvane
