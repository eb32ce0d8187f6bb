#pragma once
// The application handle: cheap to copy, cloned into every task that needs it. It reaches
// the desktop (windows, events, tray), the state each subsystem keeps for the running program
// and the built-in context.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace corvane {

namespace context {
struct AppContext;
}
namespace gateway {
struct GatewayState;
}

struct DesktopCodeState;  // desktop/desktop_code_seam.h

// The chosen install root (empty until set or first read from install-root.txt), and the
// self-update download's guard (one download at a time).
struct AppState {
  std::mutex mutex;
  std::optional<std::filesystem::path> install_root;
  std::atomic<bool> update_download_running{false};
};

// The low-balance alert's memory: when each provider or relay account last alerted, and
// the payload of the current alert (JSON text; "null" until the first alert).
// Each shown alert window gets the next number; an auto-close timer only closes the window of
// its own number, so a newer alert is never closed by an older alert's timer. `window_mutex`
// is held across the window work of one alert and across a timer's check and close.
struct BalanceAlertState {
  std::mutex history_mutex;
  std::map<std::string, double> history;  // alert key -> clock seconds of its last alert
  std::mutex current_mutex;
  std::string current_json = "null";
  std::mutex window_mutex;
  std::uint64_t window_generation = 0;
};

struct AppHandle {
  platform::Desktop* desktop = nullptr;
  std::shared_ptr<AppState> state;
  std::shared_ptr<BalanceAlertState> alerts;
  std::shared_ptr<DesktopCodeState> desktop_code;
  std::shared_ptr<gateway::GatewayState> gateway;  // the local gateway's listener and pools
  std::shared_ptr<const context::AppContext> context;

  // Sends an event to every web view; a failed emit is ignored and the work goes on.
  void emit(const std::string& event, const std::string& payload_json) const {
    if (desktop != nullptr) (void)desktop->emit(event, payload_json);
  }
};

}  // namespace corvane
