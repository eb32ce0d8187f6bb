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

// What every messages call to one provider record shares, worked out once when the record is
// read: the check of its base URL, the upstream URLs of calls without a query, the origin the
// kept clients are pooled by and the credential line.
struct ForwardTarget {
  std::optional<std::string> refused;  // the base URL check's failure text
  Result<std::string> messages_url = fail("");
  Result<std::string> count_tokens_url = fail("");
  bool local_host = false;  // no proxy at all
  bool has_origin = false;  // scheme, host and port could be read from the URL
  std::string scheme, host, port;
  std::string credential_line;  // "x-api-key: ..." or "authorization: Bearer ..."
};
ForwardTarget forward_target(const Provider& provider);

// Writes one reply; a failure text means no reply byte was written yet. Forwarded calls take
// their upstream client from `pool`; `forward` is forward_target(provider).
Status route_gateway_request(Connection& conn, const GatewayRequest& request, const Provider& provider,
                             const ForwardTarget& forward, UpstreamPool& pool);

Result<nlohmann::json> gateway_model_list(const Provider& provider);
nlohmann::json model_entry(const nlohmann::json& entry);
Result<std::string> upstream_messages_url(const Provider& provider, bool count_tokens,
                                          const std::optional<std::string>& query);

}  // namespace corvane::gateway
