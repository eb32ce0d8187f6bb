#pragma once
// A weak hold on the application for background threads that may outlive it (a test's
// application, say): lock() answers a usable handle only while its states still exist.
#include <memory>
#include <optional>

#include "lib/app_handle.h"

namespace corvane {

class WeakApp {
 public:
  explicit WeakApp(const AppHandle& app)
      : desktop_(app.desktop), state_(app.state), alerts_(app.alerts), gateway_(app.gateway), context_(app.context) {}

  std::optional<AppHandle> lock() const {
    auto alerts = alerts_.lock();
    if (!alerts || desktop_ == nullptr) return std::nullopt;
    AppHandle app;
    app.desktop = desktop_;
    app.state = state_.lock();
    app.alerts = std::move(alerts);
    app.gateway = gateway_.lock();
    app.context = context_;
    return app;
  }

 private:
  platform::Desktop* desktop_;
  std::weak_ptr<AppState> state_;
  std::weak_ptr<BalanceAlertState> alerts_;
  std::weak_ptr<gateway::GatewayState> gateway_;
  std::shared_ptr<const context::AppContext> context_;
};

}  // namespace corvane
