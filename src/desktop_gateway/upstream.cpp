#include "desktop_gateway/upstream.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/common/curl_tls.h"
#include "lib/common/network_failure.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"

namespace corvane::gateway {

namespace {

// The largest piece of an answer read (and written on) at once.
constexpr long kReadBuffer = 256L * 1024L;

struct Transfer {
  Connection* conn = nullptr;
  CURL* curl = nullptr;
  long status = 0;
  std::optional<std::string> content_type;
  std::optional<std::string> request_id;
  std::optional<std::string> x_request_id;
  std::optional<std::string> retry_after;
  bool head_started = false;
  bool head_ready = false;  // the provider's head has ended; ours is not written yet
  std::string pending;      // to be written to the caller (see flush)
  bool write_failed = false;
  std::optional<std::uint64_t> length;  // the provider's announced body length (not chunked)
  bool chunked = false;
  std::uint64_t body_sent = 0;
  UpstreamPool* pool = nullptr;
  const std::string* pool_key = nullptr;
  bool ended_early = false;     // the announced body went out whole and our side was shut then
  int attempts = 0;             // requests curl began in this call (more than one: a retry)
  bool resend_refused = false;  // a retry after the request had gone out was stopped
};

// Tab and the characters from space to tilde only.
bool plain_value(std::string_view v) {
  for (char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

void remember(std::optional<std::string>& slot, std::string_view value) {
  if (!slot && plain_value(value)) slot = std::string(value);
}

// What curl handed over in its current pass and has not gone to the caller yet: our head and
// the body pieces (curl hands a read over in pieces of at most 16 KiB). It goes out in one
// write before curl next waits, once the provider's announced body is whole, or when it
// reaches the size of one read.
bool flush(Transfer& t) {
  if (t.pending.empty() || t.write_failed) return !t.write_failed;
  if (auto written = write_all(*t.conn, t.pending); !written) t.write_failed = true;
  t.pending.clear();
  return !t.write_failed;
}

// Our reply head goes first into what is pending.
void start_head(Transfer& t) {
  if (t.head_started) return;
  t.head_started = true;
  std::string extra;
  if (t.request_id) extra += "request-id: " + *t.request_id + "\r\n";
  if (t.x_request_id) extra += "x-request-id: " + *t.x_request_id + "\r\n";
  if (t.retry_after) extra += "retry-after: " + *t.retry_after + "\r\n";
  t.pending.insert(0, response_head_bytes(static_cast<std::uint16_t>(t.status),
                                          t.content_type ? *t.content_type : std::string("application/json"), extra));
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new reply head (after an interim 1xx one): start over.
    t.content_type.reset();
    t.request_id.reset();
    t.x_request_id.reset();
    t.retry_after.reset();
    t.length.reset();
    t.chunked = false;
    auto sp = line.find(' ');
    t.status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return size * count;
  }
  if (line == "\r\n" || line == "\n") {
    // Written at the latest when curl has handled what this read brought (on_progress).
    if (t.status >= 200) t.head_ready = true;
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string name = ascii_lower(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (name == "content-type") remember(t.content_type, value);
  else if (name == "request-id") remember(t.request_id, value);
  else if (name == "x-request-id") remember(t.x_request_id, value);
  else if (name == "retry-after") remember(t.retry_after, value);
  else if (name == "transfer-encoding") t.chunked = true;
  else if (name == "content-length") {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (!value.empty() && ec == std::errc() && end == value.data() + value.size()) t.length = n;
    else t.length.reset();
  }
  return size * count;
}

// Once the provider's announced body has gone out whole, our side is shut at once: the
// caller, which reads to the end, has its answer without waiting for curl to wind down. The
// pool is told first, so a next call from the same caller waits for this client.
void end_when_whole(Transfer& t) {
  if (t.ended_early || t.chunked || !t.length || t.body_sent < *t.length || t.pool == nullptr) return;
  if (!flush(t)) return;
  t.ended_early = true;
  upstream_client_returning(*t.pool, *t.pool_key);
  t.conn->end_reply();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view piece(data, size * count);
  if (t.ended_early || t.write_failed) return 0;  // more than the provider announced, or the caller is gone
  start_head(t);
  t.pending.append(piece);
  t.body_sent += piece.size();
  if (t.pending.size() >= static_cast<std::size_t>(kReadBuffer) && !flush(t)) return 0;
  end_when_whole(t);
  return t.write_failed ? 0 : piece.size();
}

// Called by curl after each pass over what it has read: a head whose body has not started
// in that same read goes out now, so a slow first byte never holds it back.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.head_ready) start_head(t);
  return flush(t) ? 0 : 1;
}

struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The request goes out in one piece with its head (one write, one TLS record), so curl could
// send it a second time by itself: when a kept connection gives no answer at all, curl tries
// the call again on a new one. That is only safe while nothing of the request has gone out;
// once it has, the provider may have taken the message and the call fails instead.
int on_attempt(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.attempts++ == 0) return CURL_PREREQFUNC_OK;
  // The bytes of every request head and body written in this call so far (a proxy's CONNECT
  // counts as well, which only makes the refusal err on the safe side).
  long sent = 0;
  if (curl_easy_getinfo(t.curl, CURLINFO_REQUEST_SIZE, &sent) != CURLE_OK || sent > 0) {
    t.resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// The options every call of a client shares: set once when the client is made, and again
// (from a reset client) only when one of them changed since its last call. A call then sets
// only its URL and body, and its header lines when they differ from the last call's.
struct FixedOptions {
  long connect_timeout_ms = 0;
  long request_timeout_ms = 0;
  long max_age_s = 0;
  long ssl_options = 0;
  std::string trust_file;
  std::vector<std::string> connect_to;
  bool local_host = false;

  bool operator==(const FixedOptions&) const = default;
};

FixedOptions fixed_options(const UpstreamCall& call) {
  const auto& s = settings().desktop;
  const auto& common = settings().common;
  FixedOptions o;
  o.connect_timeout_ms = static_cast<long>(s.upstream_connect_timeout.count());
  o.request_timeout_ms = static_cast<long>(s.upstream_request_timeout.count());
  o.max_age_s = static_cast<long>(std::max<long long>(1, s.upstream_idle_timeout.count() / 1000));
  o.ssl_options = curl_ssl_options();
  o.trust_file = common.test_tls_trust_file;
  o.connect_to = common.test_connect_to;
  o.local_host = call.local_host;
  return o;
}

// Kept in a client between calls; the callbacks' data point at `transfer`, which holds the
// running call. The client's calls run on a multi handle of its own, which keeps its one
// connection between them.
struct ClientData : UpstreamClientData {
  ~ClientData() override {
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
  CURLM* multi = nullptr;
  Transfer transfer;
  std::optional<FixedOptions> fixed;
  std::unique_ptr<curl_slist, ListDeleter> connect_to;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  std::vector<std::string> header_lines;  // the call's lines `headers` was made of
  char errbuf[CURL_ERROR_SIZE] = {0};
};

void append(std::unique_ptr<curl_slist, ListDeleter>& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next != nullptr) {
    (void)list.release();
    list.reset(next);
  }
}

void set_fixed_options(CURL* c, ClientData& d, const FixedOptions& o) {
  // From the defaults: an option an earlier set had and this one has not is gone as well.
  curl_easy_reset(c);
  d.header_lines.clear();
  d.headers.reset();
  d.connect_to.reset();
  curl_easy_setopt(c, CURLOPT_PRIVATE, static_cast<UpstreamClientData*>(&d));
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &on_attempt);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &d.transfer);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, o.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, o.request_timeout_ms);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // One read takes what the provider has sent up to this size, so a long answer crosses in
  // few large reads while a short event still goes on the moment it arrives.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReadBuffer);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, o.ssl_options);
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
  // One connection per client, never reused after the idle limit.
  curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, o.max_age_s);
  if (!o.trust_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, o.trust_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  for (const auto& entry : o.connect_to) append(d.connect_to, entry);
  if (d.connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, d.connect_to.get());
  if (o.local_host) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // Through a proxy, the proxy's own "200 Connection established" must never be taken for
  // the provider's reply head.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &d.transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &d.transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &d.transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d.errbuf);
  d.fixed = o;
}

// Runs the client's call as curl_easy_perform does, with one difference: before each wait (for
// a name, a connection, a handshake or the provider's answer) the connection's before_wait
// runs, once the request has already gone out where it could.
CURLcode perform(CURL* c, ClientData& d, Connection& conn) {
  if (d.multi == nullptr) {
    d.multi = curl_multi_init();
    if (d.multi == nullptr) return CURLE_OUT_OF_MEMORY;
    // What curl_easy_perform copies from the client's CURLOPT_MAXCONNECTS.
    curl_multi_setopt(d.multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  if (curl_multi_add_handle(d.multi, c) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  bool aborted = false;  // the caller could not be written to
  while (true) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(d.multi, &running);
    if (mc == CURLM_OK && running == 0) break;
    if (mc == CURLM_OK) {
      // What this pass brought goes out before any wait.
      if (!flush(d.transfer)) {
        aborted = true;
        break;
      }
      conn.about_to_wait();
      mc = curl_multi_poll(d.multi, nullptr, 0, 1000, nullptr);
    }
    if (mc != CURLM_OK) {
      result = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
      break;
    }
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(d.multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) result = msg->data.result;
  }
  if (aborted) result = CURLE_WRITE_ERROR;
  curl_multi_remove_handle(d.multi, c);
  return result;
}

// The client's kept data with every option of `call` in place except its URL and body.
ClientData& prepare_client(CURL* c, const UpstreamCall& call) {
  auto* d = static_cast<ClientData*>(upstream_client_data(c));
  if (d == nullptr) d = new ClientData;
  const FixedOptions wanted = fixed_options(call);
  if (!d->fixed || *d->fixed != wanted) set_fixed_options(c, *d, wanted);
  if (!d->headers || d->header_lines != call.headers) {
    d->headers.reset();
    append(d->headers, "Content-Type: application/json");
    append(d->headers, "Expect:");
    for (const auto& h : call.headers) append(d->headers, h);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, d->headers.get());
    d->header_lines = call.headers;
  }
  return *d;
}

std::string env_or_empty(const char* name) { return platform::env(name).value_or(std::string()); }

}  // namespace

std::string upstream_proxy_key(const std::string& scheme, bool local_host) {
  if (local_host) return "direct";
  // The variables curl takes its proxy from: a change in any of them may change the proxy.
  std::string key = scheme == "https" ? env_or_empty("https_proxy") + '\n' + env_or_empty("HTTPS_PROXY")
                                      : env_or_empty("http_proxy");
  for (const char* name : {"all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) key += '\n' + env_or_empty(name);
  return key;
}

Status forward_upstream(Connection& conn, const UpstreamCall& call, UpstreamPool& pool) {
  CURL* c = take_upstream_client(pool, call.pool_key, settings().desktop.upstream_idle_timeout);
  if (c == nullptr) return fail("无法创建中转请求客户端");
  ClientData& d = prepare_client(c, call);

  Transfer& t = d.transfer;
  t = Transfer{};
  t.conn = &conn;
  t.curl = c;
  t.pool = &pool;
  t.pool_key = &call.pool_key;
  curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
  // Head and body in one write (curl appends a body under 64 KiB to the head it sends).
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.data());
  d.errbuf[0] = '\0';
  CURLcode code = perform(c, d, conn);
  // The body belongs to this call and must not be reachable from a kept client.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  // Read from the handle before it goes back to the pool or is freed; a failure after the head
  // has gone out only ends the call. Once back in the pool, the client and its data may serve
  // another call at once: what this one still needs is taken out first.
  Transfer done = std::move(t);
  const bool failed_before_head = code != CURLE_OK && !done.head_started && !done.head_ready;
  if (done.resend_refused) {
    // Reported as the lost connection it is, not as curl's abort.
    code = CURLE_SEND_FAIL_REWIND;
    std::snprintf(d.errbuf, sizeof d.errbuf, "%s", "the kept connection ended after the request went out; not sent again");
  }
  const std::string failure =
      failed_before_head ? transfer_failure_text(c, "POST", call.url, code, d.errbuf) : std::string();
  if (code == CURLE_OK && !done.write_failed) {
    return_upstream_client(pool, call.pool_key, c);
  } else {
    close_upstream_client(c);
  }
  if (done.ended_early) upstream_client_settled(pool, call.pool_key);
  if (done.head_started || done.head_ready || code == CURLE_OK) {
    // A reply without a body still needs its head; failures after it just end the call.
    start_head(done);
    (void)flush(done);
    // The end comes now rather than after the rest of our clean-up.
    if (!done.write_failed) conn.end_reply();
    return {};
  }
  return fail("中转请求失败：" + failure);
}

}  // namespace corvane::gateway
