#pragma once
// The application handle: cheap to copy, cloned into every task that needs it. It reaches
// the desktop (windows, events, tray), the two managed states and the built-in context.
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

// The chosen install root; empty until set or first read from install-root.txt.
struct AppState {
  std::mutex mutex;
  std::optional<std::filesystem::path> install_root;
};

// The low-balance alert's memory: when each provider or relay account last alerted, and
// the payload of the current alert (JSON text; "null" until the first alert).
struct BalanceAlertState {
  std::mutex history_mutex;
  std::map<std::string, double> history;  // alert key -> clock seconds of its last alert
  std::mutex current_mutex;
  std::string current_json = "null";
};

struct AppHandle {
  platform::Desktop* desktop = nullptr;
  std::shared_ptr<AppState> state;
  std::shared_ptr<BalanceAlertState> alerts;
  std::shared_ptr<gateway::GatewayState> gateway;  // the local gateway's listener and pools
  std::shared_ptr<const context::AppContext> context;

  // Sends an event to every web view; a failed emit is ignored and the work goes on.
  void emit(const std::string& event, const std::string& payload_json) const {
    if (desktop != nullptr) (void)desktop->emit(event, payload_json);
  }
};

}  // namespace corvane
