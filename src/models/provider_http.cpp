#include "models/provider_http.h"

#include <optional>

#include "lib/common/network_failure.h"
#include "lib/common/text.h"
#include "lib/common/url.h"

namespace corvane::models {

namespace {

std::optional<UrlParts> absolute_url(const std::string& text) {
  auto parts = parse_url(text, {.any_scheme = true});
  if (!parts || parts->scheme.empty()) return std::nullopt;
  return parts;
}

// The Location of a redirect made absolute against the address that sent it.
std::string resolve_location(const std::string& base, const std::string& location) {
  return resolve_url(base, location).value_or(std::string());
}

std::string effective_port(const UrlParts& p) {
  if (!p.port.empty()) return p.port;
  return p.scheme == "https" ? "443" : "80";
}

// A header value with a line break or NUL would end the header early and let the rest of a
// pasted key be read as further headers; such a request is not sent.
bool header_value_ok(const std::string& value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::string url_origin(const std::string& text) {
  const auto url = absolute_url(text);
  if (!url || url->host.empty()) return {};
  const UrlParts& p = *url;
  std::string origin = p.scheme + "://" + p.host;
  bool default_port = p.port.empty() || (p.scheme == "https" && p.port == "443") || (p.scheme == "http" && p.port == "80");
  if (!default_port) origin += ":" + p.port;
  return origin;
}

bool redirect_allowed(const std::string& from, const std::string& to) {
  const auto from_url = absolute_url(from), to_url = absolute_url(to);
  if (!from_url || !to_url || from_url->host.empty() || to_url->host.empty()) return false;
  const UrlParts& a = *from_url;
  const UrlParts& b = *to_url;
  if (a.host != b.host) return false;
  if (b.scheme != "http" && b.scheme != "https") return false;
  // The same origin (another port is another service), or the upgrade of the same host to https.
  if (a.scheme == b.scheme) return effective_port(a) == effective_port(b);
  return a.scheme == "http" && b.scheme == "https";
}

Result<std::shared_ptr<HttpClient>> provider_client(const std::string& user_agent, std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  options.user_agent = user_agent;
  options.request_timeout = timeout;
  options.follow_redirects = false;
  return HttpClient::create(options);
}

Result<ProviderReply> provider_get(const HttpClient& client, const ProviderRequest& request) {
  for (const auto& h : request.headers)
    if (!header_value_ok(h.value)) return fail(network_failure_text("请求头 " + h.name + " 含有无效字符", request.url));
  std::string url = request.url;
  for (int hop = 0;; ++hop) {
    HttpRequest req;
    req.method = "GET";
    req.url = url;
    req.headers = request.headers;
    req.max_body = request.body_limit;
    auto response = client.send(req);
    if (!response) return fail(response.error());
    ProviderReply reply{response->status, std::move(response->body), url};
    if (!is_redirect(reply.status) || hop >= request.max_redirects) return reply;
    auto location = response->header("location");
    if (!location) return reply;
    std::string next = resolve_location(url, *location);
    if (next.empty() || !redirect_allowed(url, next)) return reply;
    url = std::move(next);
  }
}

}  // namespace corvane::models
