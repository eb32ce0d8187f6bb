#include "desktop_background/balance_monitor.h"

namespace corvane {

// The balance check itself arrives with the relay account; until then the loop has
// nothing to check and returns at once.
void balance_monitor_loop(AppHandle) {}

void preview_balance_alert(AppHandle) {}

void close_balance_alert(const AppHandle& app) {
  if (app.desktop == nullptr) return;
  if (app.desktop->window_exists("balance-alert")) (void)app.desktop->destroy("balance-alert");
}

}  // namespace corvane
