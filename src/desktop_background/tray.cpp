#include "desktop_background/tray.h"

#include <thread>

#include "context/app_config.h"
#include "desktop_background/balance_monitor.h"
#include "desktop_background/main_window.h"

namespace corvane {

std::vector<platform::TrayMenuItem> tray_menu_items(const std::string& product_name) {
  std::vector<platform::TrayMenuItem> items = {
      {"open", "打开 Corvane"},
      {"balance", "查看首页余额"},
      {"exit", "彻底退出"},
  };
  if (product_name.find("测试") != std::string::npos) {
    items.push_back({"preview", "测试余额提醒（模拟 ¥0.30）"});
  }
  return items;
}

void handle_tray_menu_event(const AppHandle& app, const std::string& item_id) {
  if (item_id == "open") {
    show_main_window(app, false);
  } else if (item_id == "balance") {
    show_main_window(app, true);
  } else if (item_id == "exit") {
    if (app.desktop != nullptr) app.desktop->exit(0);
  } else if (item_id == "preview") {
    std::thread([app] { preview_balance_alert(app); }).detach();
  }
}

void handle_tray_icon_event(const AppHandle& app, const platform::TrayIconEvent& event) {
  if (event.kind == platform::TrayEventKind::Click && event.button == platform::MouseButton::Left &&
      event.state == platform::ButtonState::Up) {
    show_main_window(app, false);
  }
}

Status setup_tray(const AppHandle& app) {
  platform::TraySpec spec;
  spec.id = "corvane-tray";
  spec.tooltip = "Corvane · 后台运行中";
  const std::string product = app.context ? app.context->product_name : std::string();
  spec.items = tray_menu_items(product);
  spec.menu_on_left_click = false;
  if (app.context && app.context->default_icon_rgba != nullptr) {
    spec.icon_rgba = app.context->default_icon_rgba;
    spec.icon_width = app.context->default_icon_size;
    spec.icon_height = app.context->default_icon_size;
  }
  spec.on_menu = [app](const std::string& id) { handle_tray_menu_event(app, id); };
  spec.on_icon = [app](const platform::TrayIconEvent& e) { handle_tray_icon_event(app, e); };
  if (app.desktop == nullptr) return fail("no desktop");
  if (auto built = app.desktop->create_tray(spec); !built) return built;
  std::thread(balance_monitor_loop, WeakApp(app)).detach();
  return {};
}

}  // namespace corvane
