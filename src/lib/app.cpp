#include "lib/app.h"

#include <pthread.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "context/app_config.h"
#include "desktop/desktop_code_seam.h"
#include "desktop/route_startup.h"
#include "desktop_background/main_window.h"
#include "desktop_background/tray.h"
#include "desktop_gateway/gateway_state.h"
#include "lib/dispatch.h"
#include "lib/links.h"
#include "platform/os.h"

namespace corvane {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  const context::AssetTable* assets;
  Result<context::AppContext> result = fail("application context was not built");
};

void* context_creation_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    auto built = context::build_app_context(*job->assets);
    job->result = built ? std::move(built) : fail("application context creation failed: " + built.error());
  } catch (const std::exception& e) {
    job->result = fail(std::string("application context creation failed: ") + e.what());
  } catch (...) {
    job->result = fail("application context creation failed");
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
Result<context::AppContext> build_context_on_thread(const context::AssetTable& assets) {
  ContextJob job{&assets};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &context_creation_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail("failed to spawn the application context thread");
  pthread_join(thread, nullptr);
  return job.result;
}

}  // namespace

Status setup_app(const AppHandle& app) {
  if (auto tray = setup_tray(app); !tray) return tray;
  if (auto error = start_gateway_if_desktop_uses_it(app)) {
    std::cerr << "Claude Desktop 网关启动失败：" << *error << std::endl;
  }
  return {};
}

void on_main_window_event(const AppHandle& app, platform::WindowEvent& event) {
  if (event.label != "main") return;
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  event.prevent_close = true;
  if (app.desktop == nullptr) return;
  // Hidden, the window comes back only through the tray; with no tray on show, closing it
  // quits as the tray's "彻底退出" would.
  if (!app.desktop->tray_shown()) {
    app.desktop->exit(0);
    return;
  }
  (void)app.desktop->hide("main");
}

void on_second_instance(const AppHandle& app) { show_main_window(app, false); }

int run_with(platform::Desktop& desktop, const context::AssetTable& assets,
             std::function<void(const AppHandle&)> on_ready, const std::string& identifier) {
  platform::prepare_process_environment();

  AppHandle app;
  app.desktop = &desktop;
  app.state = std::make_shared<AppState>();
  app.alerts = std::make_shared<BalanceAlertState>();
  app.desktop_code = std::make_shared<DesktopCodeState>();
  app.gateway = std::make_shared<gateway::GatewayState>();

  auto ctx = build_context_on_thread(assets);
  if (!ctx) {
    std::cerr << ctx.error() << std::endl;
    return 101;
  }
  if (!identifier.empty()) ctx->identifier = identifier;
  app.context = std::make_shared<const context::AppContext>(std::move(ctx.value()));
  platform::AppDescription description = context::describe_for_platform(*app.context);
  // A page's link to another site leaves through the same check as the page's link command.
  description.browser_address = [](const std::string& address) -> std::optional<std::string> {
    auto checked = checked_external_url(address);
    if (!checked) return std::nullopt;
    return checked.value();
  };

  platform::AppCallbacks callbacks;
  callbacks.on_second_instance = [app](const std::string&, const std::vector<std::string>&) {
    on_second_instance(app);
  };
  callbacks.setup = [app, on_ready]() -> Status {
    auto status = setup_app(app);
    if (status && on_ready) on_ready(app);
    return status;
  };
  callbacks.on_window_event = [app](platform::WindowEvent& e) { on_main_window_event(app, e); };
  callbacks.invoke = [app](platform::CommandCall call) { return invoke_handler(app, std::move(call)); };

  return desktop.run(description, std::move(callbacks));
}

}  // namespace corvane
