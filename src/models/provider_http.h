#pragma once
// One GET to a model provider with the provider's key, through a client built for the call
// with redirects switched off. Redirects are followed by hand and only within the same origin,
// or from http to https on the same host (never the other way), so the key in `x-api-key` and
// `Authorization` never reaches another host or service; a redirect that is not followed is
// answered as the response it is. A header value holding a line break or NUL is not sent.
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "lib/common/http_client.h"
#include "lib/common/result.h"

namespace corvane::models {

struct ProviderRequest {
  std::string url;
  std::vector<HttpHeader> headers;
  std::size_t body_limit = 8 * 1024 * 1024;
  int max_redirects = 5;
};

// A client of its own for provider calls: the user agent, `timeout` for each whole request,
// no automatic redirects; otherwise the client's defaults. The client library's text on failure.
Result<std::shared_ptr<HttpClient>> provider_client(const std::string& user_agent, std::chrono::milliseconds timeout);

struct ProviderReply {
  long status = 0;
  std::string body;
  std::string url;  // the address that answered
};

// The reply, or the HTTP client's error text when no response arrived.
Result<ProviderReply> provider_get(const HttpClient& client, const ProviderRequest& request);

// Whether a redirect from `from` to `to` may carry the key: same host (letter case ignored),
// and either the same scheme and port (a default port written or not) or http to https.
bool redirect_allowed(const std::string& from, const std::string& to);

// scheme "://" host [":" port when it is not the scheme's default]; empty when no host.
std::string url_origin(const std::string& text);

}  // namespace corvane::models
