#include "mcp/mcp_settings.h"

#include "lib/common/settings.h"

namespace corvane {

std::string relay_api_root() { return "https://" + settings().relay.relay_host + "/v1"; }

}  // namespace corvane
