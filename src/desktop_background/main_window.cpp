#include "desktop_background/main_window.h"

namespace corvane {

void show_main_window(const AppHandle& app, bool open_balance) {
  if (app.desktop == nullptr || !app.desktop->window_exists("main")) return;
  (void)app.desktop->show("main");
  (void)app.desktop->unminimize("main");
  (void)app.desktop->set_focus("main");
  if (open_balance) app.emit("corvane:open-balance-home", "null");
}

}  // namespace corvane
