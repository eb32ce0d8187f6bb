#pragma once
// Blocking HTTP client over libcurl. `http_client()` is the one process-wide client of tool
// installation and updates (user agent "Corvane/1.0.4", connect 15 s, request 600 s, idle
// connections 90 s, at most 8 idle per host). Features that need other settings build an
// HttpClient of their own from HttpClientOptions. A client is safe to use from any number of
// threads and keeps one pool of connections for all of them.
//
// Redirects are followed (up to the client's limit), except one that leaves HTTPS for plain
// HTTP. Proxies come only from HTTP_PROXY / HTTPS_PROXY / ALL_PROXY / NO_PROXY (either case).
// Tests point clients at local servers with CommonSettings::test_tls_trust_file and
// test_connect_to.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/common/result.h"

namespace corvane {

struct HttpClientOptions {
  // Empty: no User-Agent header at all.
  std::string user_agent = "Corvane/1.0.4";
  std::chrono::milliseconds connect_timeout{15'000};
  // Whole request, from connecting until the body is read; zero means no limit.
  std::chrono::milliseconds request_timeout{600'000};
  std::chrono::milliseconds idle_timeout{90'000};
  int max_idle_per_host = 8;
  bool follow_redirects = true;
  int max_redirects = 10;
  // Proxies from the environment variables; false goes direct always.
  bool use_env_proxy = true;
  // Ask for and decode gzip/deflate/br bodies.
  bool decompress = false;
};

// The options of the shared client, from settings().common.
HttpClientOptions shared_client_options();

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;  // sent when not empty (or when the method is POST/PUT/PATCH)
  // A shorter (or longer) limit for this request only.
  std::optional<std::chrono::milliseconds> timeout;
  // send(): refuse a body larger than this (error "响应内容过大").
  std::optional<std::size_t> max_body;
};

struct HttpResponseHead {
  int status = 0;
  std::vector<HttpHeader> headers;  // of the final response, in arrival order
  std::optional<std::uint64_t> content_length;
  std::string url;  // the final URL after redirects

  bool success() const { return status >= 200 && status <= 299; }
  // First header of that name (ASCII case ignored), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse : HttpResponseHead {
  std::string body;
};

// How a streamed request ended when no transport error happened.
struct HttpStreamResult {
  HttpResponseHead head;
  bool aborted = false;  // a callback answered false
};

class HttpClient {
 public:
  // Builds a client; fails with the client library's error text.
  static Result<std::shared_ptr<HttpClient>> create(const HttpClientOptions& options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientOptions& options() const { return options_; }

  // The whole response in memory. Transport failures (bad URL, connection, TLS, time-out,
  // refused redirect, a proxy that refuses or drops the CONNECT tunnel, with the proxy's
  // status in the text) give the client's error text: a short reason and the host
  // (lib/common/network_failure.h), the details on standard error. Any status of the server
  // is a response.
  Result<HttpResponse> send(const HttpRequest& request) const;
  Result<HttpResponse> get(std::string_view url, std::vector<HttpHeader> headers = {}) const;

  // Streams the final response: `on_head` once when its headers are in, then `on_body` for
  // each piece of the body. Either answering false stops the transfer (aborted = true).
  Result<HttpStreamResult> send_streaming(const HttpRequest& request,
                                          const std::function<bool(const HttpResponseHead&)>& on_head,
                                          const std::function<bool(std::string_view)>& on_body) const;

  struct Impl;

 private:
  explicit HttpClient(HttpClientOptions options);
  HttpClientOptions options_;
  std::unique_ptr<Impl> impl_;
};

// The shared client, built once on first use (threads asking at once wait for the one
// build); a build failure is stored and every later call gets the same text.
Result<std::shared_ptr<HttpClient>> http_client();

// "404 Not Found"; "599 <unknown status code>" for a number without a standard phrase.
std::string http_status_text(int status);

}  // namespace corvane
