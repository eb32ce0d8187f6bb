#pragma once
#include <string>
#include <vector>

#include "lib/app_handle.h"
#include "lib/common/result.h"
#include "platform/desktop.h"

namespace corvane {

// The menu items in order; the preview item only in a test build (a product name with "测试").
std::vector<platform::TrayMenuItem> tray_menu_items(const std::string& product_name);

void handle_tray_menu_event(const AppHandle& app, const std::string& item_id);
void handle_tray_icon_event(const AppHandle& app, const platform::TrayIconEvent& event);

// Builds the tray icon "corvane-tray" with its menu and handlers, then starts the
// background balance check on a thread of its own.
Status setup_tray(const AppHandle& app);

}  // namespace corvane
