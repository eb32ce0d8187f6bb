#pragma once
// One forwarded call: a fresh libcurl client per call, the reply head and every body piece
// written to the gateway connection as soon as it arrives.
#include <string>
#include <vector>

#include "desktop_gateway/gateway_io.h"
#include "lib/common/result.h"

namespace corvane::gateway {

struct UpstreamCall {
  std::string url;
  std::vector<std::string> headers;  // "name: value" lines
  std::string body;                  // sent as application/json
  bool local_host = false;           // no proxy at all
};

// Passes the reply through. A failure text means nothing was written to the connection
// (the caller answers 502 with it); once the head went out, failures just end the call.
Status forward_upstream(Connection& conn, const UpstreamCall& call);

}  // namespace corvane::gateway
