#include "platform/linux/gtk_tray.h"

namespace corvane::platform {

TrayStep next_tray_step(TrayWatch& watch, const TrayCheck& check) {
  if (check.connected) return TrayStep::Stop;
  ++watch.checks;
  if (!check.watcher_present) {
    // No watcher yet: one that comes later meets a library that has its connection by then.
    watch.unconnected_checks = 0;
  } else if (++watch.unconnected_checks >= kTrayUnconnectedChecks) {
    if (watch.remakes >= kTrayRemakeLimit) return TrayStep::Stop;
    ++watch.remakes;
    watch.checks = 0;
    watch.unconnected_checks = 0;
    return TrayStep::Remake;
  }
  return watch.checks >= kTrayChecks ? TrayStep::Stop : TrayStep::Keep;
}

}  // namespace corvane::platform
