#pragma once
// What a gateway request asks for: the model lists, one model, or a messages call forwarded
// to the route provider with the tier model replaced and the reply streamed back.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop_gateway/gateway_io.h"
#include "desktop_gateway/upstream_pool.h"
#include "lib/common/result.h"
#include "models/provider.h"

namespace corvane::gateway {

// Writes one reply; a failure text means no reply byte was written yet. Forwarded calls take
// their upstream client from `pool`.
Status route_gateway_request(Connection& conn, const GatewayRequest& request, const Provider& provider,
                             UpstreamPool& pool);

Result<nlohmann::json> gateway_model_list(const Provider& provider);
nlohmann::json model_entry(const nlohmann::json& entry);
Result<std::string> upstream_messages_url(const Provider& provider, bool count_tokens,
                                          const std::optional<std::string>& query);

}  // namespace corvane::gateway
