#include "lib/common/network_failure.h"

#include <array>
#include <cstdio>

#include "lib/common/http_client.h"
#include "lib/common/url.h"

namespace corvane {

namespace {

constexpr std::string_view kConnectFailed = "无法连接服务器";
constexpr std::string_view kTimedOut = "连接超时";
constexpr std::string_view kInterrupted = "连接被中断";
constexpr std::string_view kCertificate = "证书验证失败";
constexpr std::string_view kTls = "安全连接失败";

constexpr std::array kTable{
    NetworkFailureRow{CURLE_UNSUPPORTED_PROTOCOL, "不支持的地址协议"},
    NetworkFailureRow{CURLE_FAILED_INIT, kRequestSetupReason},
    NetworkFailureRow{CURLE_URL_MALFORMAT, kInvalidAddressReason},
    NetworkFailureRow{CURLE_COULDNT_RESOLVE_PROXY, "无法解析代理服务器域名"},
    NetworkFailureRow{CURLE_COULDNT_RESOLVE_HOST, "无法解析域名"},
    NetworkFailureRow{CURLE_COULDNT_CONNECT, kConnectFailed},
    NetworkFailureRow{CURLE_WEIRD_SERVER_REPLY, "服务器响应无效"},
    NetworkFailureRow{CURLE_HTTP2, kInterrupted},
    NetworkFailureRow{CURLE_PARTIAL_FILE, kInterrupted},
    NetworkFailureRow{CURLE_WRITE_ERROR, "接收数据失败"},
    NetworkFailureRow{CURLE_READ_ERROR, "发送数据失败"},
    NetworkFailureRow{CURLE_OUT_OF_MEMORY, "内存不足"},
    NetworkFailureRow{CURLE_OPERATION_TIMEDOUT, kTimedOut},
    NetworkFailureRow{CURLE_SSL_CONNECT_ERROR, kTls},
    NetworkFailureRow{CURLE_ABORTED_BY_CALLBACK, "请求已中止"},
    NetworkFailureRow{CURLE_INTERFACE_FAILED, kConnectFailed},
    NetworkFailureRow{CURLE_TOO_MANY_REDIRECTS, kTooManyRedirectsReason},
    NetworkFailureRow{CURLE_GOT_NOTHING, kInterrupted},
    NetworkFailureRow{CURLE_SSL_ENGINE_NOTFOUND, kTls},
    NetworkFailureRow{CURLE_SSL_ENGINE_SETFAILED, kTls},
    NetworkFailureRow{CURLE_SEND_ERROR, kInterrupted},
    NetworkFailureRow{CURLE_RECV_ERROR, kInterrupted},
    NetworkFailureRow{CURLE_SSL_CERTPROBLEM, kTls},
    NetworkFailureRow{CURLE_SSL_CIPHER, kTls},
    NetworkFailureRow{CURLE_PEER_FAILED_VERIFICATION, kCertificate},
    NetworkFailureRow{CURLE_BAD_CONTENT_ENCODING, kUndecodableBodyReason},
    NetworkFailureRow{CURLE_SEND_FAIL_REWIND, kInterrupted},
    NetworkFailureRow{CURLE_SSL_ENGINE_INITFAILED, kTls},
    NetworkFailureRow{CURLE_SSL_CACERT_BADFILE, kCertificate},
    NetworkFailureRow{CURLE_SSL_SHUTDOWN_FAILED, kInterrupted},
    NetworkFailureRow{CURLE_AGAIN, kInterrupted},
    NetworkFailureRow{CURLE_SSL_CRL_BADFILE, kCertificate},
    NetworkFailureRow{CURLE_SSL_ISSUER_ERROR, kCertificate},
    NetworkFailureRow{CURLE_SSL_PINNEDPUBKEYNOTMATCH, kCertificate},
    NetworkFailureRow{CURLE_SSL_INVALIDCERTSTATUS, kCertificate},
    NetworkFailureRow{CURLE_HTTP2_STREAM, kInterrupted},
    NetworkFailureRow{CURLE_HTTP3, kInterrupted},
    NetworkFailureRow{CURLE_QUIC_CONNECT_ERROR, kConnectFailed},
    NetworkFailureRow{CURLE_PROXY, "代理连接失败"},
    NetworkFailureRow{CURLE_SSL_CLIENTCERT, kTls},
};

}  // namespace

std::span<const NetworkFailureRow> network_failure_table() { return kTable; }

std::string_view network_failure_reason(CURLcode code) {
  for (const auto& row : kTable) {
    if (row.code == code) return row.reason;
  }
  return "网络请求失败";
}

std::string proxy_refused_reason(int proxy_status) {
  return "代理拒绝连接：" + http_status_text(proxy_status);
}

std::string network_failure_text(std::string_view reason, std::string_view url) {
  std::string text(reason);
  const auto parts = parse_url(std::string(url), {.any_scheme = true});
  if (parts && !parts->host.empty()) text += "（" + parts->host + "）";
  return text;
}

std::string http_status_failure_text(int status, std::string_view url) {
  return network_failure_text("服务器返回 HTTP " + std::to_string(status), url);
}

std::string url_for_diagnostics(std::string_view url) {
  const auto parts = parse_url(std::string(url), {.any_scheme = true});
  if (!parts) return {};
  std::string out = parts->scheme + "://" + parts->host;
  if (!parts->port.empty()) out += ":" + parts->port;
  return out + (parts->path.empty() ? "/" : parts->path);
}

void report_network_failure(std::string_view method, std::string_view url, std::string_view detail) {
  std::string address = url_for_diagnostics(url);
  if (address.empty()) address = "(invalid address)";
  const std::string line = "corvane: " + std::string(method) + " " + address + " failed: " + std::string(detail) + "\n";
  // One write, so lines of requests failing at once on other threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string transfer_failure_text(CURL* easy, std::string_view method, std::string_view url, CURLcode code,
                                  const char* errbuf) {
  std::string message = errbuf != nullptr && errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  std::string detail =
      "curl error " + std::to_string(static_cast<int>(code)) + " (" + curl_easy_strerror(code) + "): " + message;
  std::string reason(network_failure_reason(code));
  long proxy_status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxy_status) == CURLE_OK && proxy_status != 0 &&
      (proxy_status < 200 || proxy_status > 299)) {
    reason = proxy_refused_reason(static_cast<int>(proxy_status));
    detail += " (proxy answered " + http_status_text(static_cast<int>(proxy_status)) + ")";
  }
  report_network_failure(method, url, detail);
  return network_failure_text(reason, url);
}

}  // namespace corvane
