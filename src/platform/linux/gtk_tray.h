#pragma once
// The tray's watch over its own registration (Linux). The indicator library starts two things
// at once when an indicator is made: getting its session-bus connection and watching the
// StatusNotifierWatcher's name. Their answers come back in no fixed order; when the watcher is
// already there and its name's answer comes first, the library builds its proxy on a
// connection it does not have yet (GLib prints "g_dbus_proxy_new: assertion
// 'G_IS_DBUS_CONNECTION (connection)' failed"), never registers the icon, and never tries again
// while that watcher lives (libayatana-appindicator 0.5.92). A loaded machine meets it now and
// then. So for a while after it is made the indicator is checked: one that a watcher on the bus
// has not taken in over two checks in a row is made again, a few times at most.
//
// The rule is a plain function (tested without a bus); gtk_tray.cpp asks the bus and remakes.
namespace corvane::platform {

struct TrayCheck {
  bool connected = false;        // the indicator's "connected": a watcher holds its icon
  bool watcher_present = false;  // org.kde.StatusNotifierWatcher has an owner on the bus
};

struct TrayWatch {
  int checks = 0;              // checks since the indicator was made
  int unconnected_checks = 0;  // checks in a row that found a watcher but no registration
  int remakes = 0;             // indicators made again so far
};

enum class TrayStep {
  Keep,    // check again later
  Remake,  // make the indicator again, then keep checking
  Stop     // no more checks
};

inline constexpr int kTrayCheckMillis = 1500;
inline constexpr int kTrayChecks = 20;  // a new indicator is watched for about 30 s
inline constexpr int kTrayUnconnectedChecks = 2;
inline constexpr int kTrayRemakeLimit = 3;

TrayStep next_tray_step(TrayWatch& watch, const TrayCheck& check);

}  // namespace corvane::platform
