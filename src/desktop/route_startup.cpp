#include "desktop/route_startup.h"

namespace corvane {

// Claude Desktop's configuration is not read yet: nothing uses the gateway.
std::optional<std::string> start_gateway_if_desktop_uses_it() { return std::nullopt; }

}  // namespace corvane
