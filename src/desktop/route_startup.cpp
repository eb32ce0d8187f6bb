#include "desktop/route_startup.h"

#include "desktop/desktop_config.h"
#include "desktop_gateway/gateway_server.h"

namespace corvane {

std::optional<std::string> start_gateway_if_desktop_uses_it(const AppHandle& app) {
  const DesktopConfigPaths paths = desktop_config_paths();
  const auto route_file = route_provider_path();
  if (!desktop_uses_local_route(paths, route_file)) return std::nullopt;
  auto started = gateway::start_local_gateway(app);
  if (!started) return started.error();
  return std::nullopt;
}

}  // namespace corvane
