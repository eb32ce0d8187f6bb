#pragma once
// One forwarded call over a pooled libcurl client, the reply head and every body piece
// written to the gateway connection as soon as it arrives.
#include <string>
#include <vector>

#include "desktop_gateway/gateway_io.h"
#include "desktop_gateway/upstream_pool.h"
#include "lib/common/result.h"

namespace corvane::gateway {

struct UpstreamCall {
  std::string url;
  std::vector<std::string> headers;  // "name: value" lines
  std::string body;                  // sent as application/json
  bool local_host = false;           // no proxy at all
  std::string pool_key;              // upstream_pool_key of the call's origin and proxy
};

// The proxy part of a pool key: "direct" for the local names, else the proxy settings that
// curl reads from the environment.
std::string upstream_proxy_key(const std::string& scheme, bool local_host);

// Passes the reply through. A failure text means nothing was written to the connection
// (the caller answers 502 with it); once the head went out, failures just end the call.
// The client comes from `pool` and goes back to it after a clean end.
Status forward_upstream(Connection& conn, const UpstreamCall& call, UpstreamPool& pool);

}  // namespace corvane::gateway
