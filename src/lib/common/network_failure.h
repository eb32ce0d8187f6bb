#pragma once
// The words a failed network request shows on the page: one short Chinese reason chosen by
// the kind of failure, followed by the host alone in full-width brackets, e.g.
// "无法连接服务器（update.corvane.com）". No path, query, port, proxy address or credential
// ever reaches that text; the technical detail (libcurl's code and message, the address
// without its query) goes to standard error instead.
#include <curl/curl.h>

#include <span>
#include <string>
#include <string_view>

namespace corvane {

struct NetworkFailureRow {
  CURLcode code;
  std::string_view reason;
};

// libcurl's codes that a request of this program can end with, and their reasons.
std::span<const NetworkFailureRow> network_failure_table();

// The reason for a code; "网络请求失败" for one without a row.
std::string_view network_failure_reason(CURLcode code);

// Failures the client finds itself, before or between libcurl's transfers.
inline constexpr std::string_view kInvalidAddressReason = "地址无效";
inline constexpr std::string_view kTooManyRedirectsReason = "重定向次数过多";
inline constexpr std::string_view kInvalidRedirectReason = "重定向地址无效";
inline constexpr std::string_view kDowngradeRedirectReason = "拒绝从 HTTPS 跳转到 HTTP";
inline constexpr std::string_view kRequestSetupReason = "无法创建网络请求";
// A body that arrived but does not read as what the request expects (not JSON, say).
inline constexpr std::string_view kUndecodableBodyReason = "服务器响应无法解码";

// "代理拒绝连接：407 Proxy Authentication Required": a proxy answered CONNECT with that status.
std::string proxy_refused_reason(int proxy_status);

// The reason followed by "（host）", or the reason alone when `url` names no host.
std::string network_failure_text(std::string_view reason, std::string_view url);

// "服务器返回 HTTP 503（host）": the client's text for an answer with an error status.
std::string http_status_failure_text(int status, std::string_view url);

// `url` with no user, password, query or fragment, for diagnostics; "" when it does not parse.
std::string url_for_diagnostics(std::string_view url);

// The text of a transfer that ended with `code`: its reason by the table, or the proxy's
// status when a proxy refused the tunnel, and the host. `errbuf` is the transfer's
// CURLOPT_ERRORBUFFER (or null); libcurl's code and words are reported on standard error.
std::string transfer_failure_text(CURL* easy, std::string_view method, std::string_view url, CURLcode code,
                                  const char* errbuf);

// One line on standard error: "corvane: <method> <address without query> failed: <detail>".
void report_network_failure(std::string_view method, std::string_view url, std::string_view detail);

}  // namespace corvane
