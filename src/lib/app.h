#pragma once
// Start-up and application assembly.
#include <functional>
#include <string>

#include "context/asset_table.h"
#include "lib/app_handle.h"
#include "platform/desktop.h"

namespace corvane {

// The program: builds the context on its own thread, runs the framework, answers the exit code.
int run();

// The same assembly on a given desktop (the headless one in tests and corvane-invoke).
// `on_ready`, when given, receives the application handle once setup_app has run. A test
// harness assembling a test build gives its `identifier` (empty keeps the built-in one).
int run_with(platform::Desktop& desktop, const context::AssetTable& assets,
             std::function<void(const AppHandle&)> on_ready = {}, const std::string& identifier = {});

Status setup_app(const AppHandle& app);
void on_main_window_event(const AppHandle& app, platform::WindowEvent& event);
void on_second_instance(const AppHandle& app);

}  // namespace corvane
