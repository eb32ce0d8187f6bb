#include "lib/common/http_client.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "lib/common/curl_tls.h"
#include "lib/common/network_failure.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/common/url.h"
#include "platform/os.h"

namespace corvane {
using Clock = std::chrono::steady_clock;

struct HttpClient::Impl {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Impl() {
    if (share != nullptr) curl_share_cleanup(share);
  }
};

namespace {

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient::Impl*>(user)->locks[static_cast<std::size_t>(data)].lock();
}
void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpClient::Impl*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

std::once_flag global_init_once;
CURLcode global_init_code = CURLE_OK;

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  void add(const std::string& s) { list = curl_slist_append(list, s.c_str()); }
};

std::optional<std::string> env_nonempty(const char* name) {
  auto v = platform::env(name);
  if (v && !v->empty()) return v;
  return std::nullopt;
}

// A failure the client found itself (no transfer of libcurl's ended it).
std::string request_failure(const std::string& method, const std::string& url, std::string_view reason,
                            const std::string& detail) {
  report_network_failure(method, url, detail);
  return network_failure_text(reason, url);
}

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// State of one transfer (one hop of a request).
struct Transfer {
  CURL* easy = nullptr;
  bool follow = false;
  HttpResponseHead head;
  bool head_done = false;
  bool redirecting = false;  // the final headers are a redirect that will be followed
  bool aborted = false;
  bool too_large = false;
  const std::function<bool(const HttpResponseHead&)>* on_head = nullptr;
  const std::function<bool(std::string_view)>* on_body = nullptr;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    t->head.headers.clear();
    t->head.content_length.reset();
    t->head_done = false;
    return n;
  }
  if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return n;  // an interim answer; the real one follows
    // A proxy's answer to CONNECT is no response of the server: its head never reaches the caller.
    if (status == 0) return n;
    t->head.status = static_cast<int>(status);
    t->head_done = true;
    t->redirecting = t->follow && is_redirect(t->head.status) && t->head.header("location").has_value();
    if (!t->redirecting && t->on_head != nullptr && *t->on_head && !(*t->on_head)(t->head)) {
      t->aborted = true;
      return 0;
    }
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  HttpHeader h{std::string(line.substr(0, colon)), trim(line.substr(colon + 1))};
  if (equals_ci(h.name, "content-length")) {
    try {
      t->head.content_length = std::stoull(h.value);
    } catch (...) {
      t->head.content_length.reset();
    }
  }
  t->head.headers.push_back(std::move(h));
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->redirecting) return n;  // the body of a redirect is dropped
  if (t->on_body != nullptr && *t->on_body && !(*t->on_body)(std::string_view(data, n))) {
    t->aborted = true;
    return 0;
  }
  return n;
}

}  // namespace

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equals_ci(h.name, name)) return h.value;
  }
  return std::nullopt;
}

HttpClientOptions shared_client_options() {
  const CommonSettings& c = settings().common;
  HttpClientOptions o;
  o.user_agent = c.user_agent;
  o.connect_timeout = c.http_connect_timeout;
  o.request_timeout = c.http_request_timeout;
  o.idle_timeout = c.http_idle_timeout;
  o.max_idle_per_host = c.http_max_idle_per_host;
  o.max_redirects = c.http_max_redirects;
  return o;
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(const HttpClientOptions& options) {
  std::call_once(global_init_once, [] { global_init_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_init_code != CURLE_OK) return fail(curl_easy_strerror(global_init_code));
  std::shared_ptr<HttpClient> client(new HttpClient(options));
  Impl& impl = *client->impl_;
  impl.share = curl_share_init();
  if (impl.share == nullptr) return fail("无法初始化 HTTP 客户端");
  curl_share_setopt(impl.share, CURLSHOPT_LOCKFUNC, share_lock);
  curl_share_setopt(impl.share, CURLSHOPT_UNLOCKFUNC, share_unlock);
  curl_share_setopt(impl.share, CURLSHOPT_USERDATA, &impl);
  curl_share_setopt(impl.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (curl_share_setopt(impl.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
    return fail("无法初始化 HTTP 连接池");
  }
  return client;
}

Result<HttpStreamResult> HttpClient::send_streaming(const HttpRequest& request,
                                                    const std::function<bool(const HttpResponseHead&)>& on_head,
                                                    const std::function<bool(std::string_view)>& on_body) const {
  const CommonSettings& cfg = settings().common;
  const auto limit = request.timeout.value_or(options_.request_timeout);
  const auto deadline = limit.count() > 0 ? Clock::now() + limit : Clock::time_point::max();

  std::string url = request.url;
  std::string method = request.method.empty() ? "GET" : request.method;
  std::string body = request.body;
  std::vector<HttpHeader> headers = request.headers;
  const int max_hops = options_.follow_redirects ? std::max(0, options_.max_redirects) : 0;

  for (int hop = 0;; ++hop) {
    const auto parsed = parse_url(url, {.default_port = true});
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) {
      return fail(request_failure(method, url, kInvalidAddressReason, "invalid URL"));
    }
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return fail(request_failure(method, url, kRequestSetupReason, "curl_easy_init failed"));
    struct Cleanup {
      CURL* e;
      ~Cleanup() { curl_easy_cleanup(e); }
    } cleanup{easy};
    char errbuf[CURL_ERROR_SIZE] = {0};
    Transfer t;
    t.easy = easy;
    t.follow = options_.follow_redirects;
    t.on_head = &on_head;
    t.on_body = &on_body;

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, impl_->share);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty user agent sends none.
    if (!options_.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    if (deadline != Clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, left)));
    }
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(std::max<long long>(1, options_.idle_timeout.count() / 1000)));
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, static_cast<long>(std::max(1, options_.max_idle_per_host)));
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, curl_ssl_options());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024L);
    if (!cfg.test_tls_trust_file.empty()) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, cfg.test_tls_trust_file.c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    SList connect_to;
    for (const auto& entry : cfg.test_connect_to) connect_to.add(entry);
    if (connect_to.list != nullptr) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.list);

    if (!options_.use_env_proxy) {
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
    } else if (parsed->scheme == "http" && !env_nonempty("http_proxy")) {
      // libcurl reads lower-case http_proxy only (upper case is a CGI hazard for it); the
      // program honours both spellings, NO_PROXY still applies.
      if (auto upper = env_nonempty("HTTP_PROXY")) curl_easy_setopt(easy, CURLOPT_PROXY, upper->c_str());
    }
    if (options_.decompress) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

    SList header_list;
    for (const auto& h : headers) header_list.add(h.name + ": " + h.value);
    if (header_list.list != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.list);

    const bool with_body = !body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (with_body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // The proxy's answer to CONNECT is not the server's head; a refused tunnel is a failure to connect.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);

    const CURLcode rc = curl_easy_perform(easy);
    if (t.aborted) {
      HttpStreamResult r;
      r.head = std::move(t.head);
      r.head.url = url;
      r.aborted = true;
      return r;
    }
    if (rc != CURLE_OK) return fail(transfer_failure_text(easy, method, url, rc, errbuf));
    if (!t.redirecting) {
      HttpStreamResult r;
      r.head = std::move(t.head);
      r.head.url = url;
      if (!t.head_done) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        r.head.status = static_cast<int>(status);
      }
      return r;
    }
    if (hop >= max_hops) return fail(request_failure(method, url, kTooManyRedirectsReason, "too many redirects"));
    const auto next = resolve_url(url, *t.head.header("location"), true);
    if (!next) return fail(request_failure(method, url, kInvalidRedirectReason, "redirect to an invalid URL"));
    const auto next_parsed = parse_url(*next, {.default_port = true});
    if (!next_parsed) return fail(request_failure(method, url, kInvalidRedirectReason, "redirect to an invalid URL"));
    if (parsed->scheme == "https" && next_parsed->scheme != "https") {
      return fail(request_failure(method, url, kDowngradeRedirectReason,
                                  "refused redirect from HTTPS to " + url_for_diagnostics(*next)));
    }
    const int status = t.head.status;
    if (status == 303 ? method != "HEAD" : ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body.clear();
      headers.erase(std::remove_if(headers.begin(), headers.end(),
                                   [](const HttpHeader& h) {
                                     return equals_ci(h.name, "content-type") || equals_ci(h.name, "content-length");
                                   }),
                    headers.end());
    }
    if (next_parsed->scheme != parsed->scheme || next_parsed->host != parsed->host || next_parsed->port != parsed->port) {
      // Credentials stay with the origin they were meant for.
      headers.erase(std::remove_if(headers.begin(), headers.end(),
                                   [](const HttpHeader& h) {
                                     return equals_ci(h.name, "authorization") || equals_ci(h.name, "cookie") ||
                                            equals_ci(h.name, "proxy-authorization");
                                   }),
                    headers.end());
    }
    url = *next;
  }
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  HttpResponse response;
  bool too_large = false;
  const std::size_t cap = request.max_body.value_or(std::numeric_limits<std::size_t>::max());
  auto result = send_streaming(
      request, [](const HttpResponseHead&) { return true; },
      [&](std::string_view piece) {
        if (response.body.size() + piece.size() > cap) {
          too_large = true;
          return false;
        }
        response.body.append(piece);
        return true;
      });
  if (!result) return fail(result.error());
  if (too_large) return fail("响应内容过大");
  static_cast<HttpResponseHead&>(response) = std::move(result->head);
  return response;
}

Result<HttpResponse> HttpClient::get(std::string_view url, std::vector<HttpHeader> headers) const {
  HttpRequest request;
  request.url = std::string(url);
  request.headers = std::move(headers);
  return send(request);
}

Result<std::shared_ptr<HttpClient>> http_client() {
  static std::once_flag once;
  static std::optional<Result<std::shared_ptr<HttpClient>>> slot;
  std::call_once(once, [] { slot.emplace(HttpClient::create(shared_client_options())); });
  return *slot;
}

std::string http_status_text(int status) {
  const char* reason = nullptr;
  switch (status) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 102: reason = "Processing"; break;
    case 103: reason = "Early Hints"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 207: reason = "Multi-Status"; break;
    case 208: reason = "Already Reported"; break;
    case 226: reason = "IM Used"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: break;
  }
  return std::to_string(status) + " " + (reason ? reason : "<unknown status code>");
}

}  // namespace corvane
