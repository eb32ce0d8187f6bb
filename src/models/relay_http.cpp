#include "models/relay_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "lib/common/settings.h"

namespace corvane {
namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_curl_global() { static CurlGlobal once; }

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

RelayHttpOutcome relay_http(const std::string& method, const std::string& url, const std::string& grant,
                            std::chrono::milliseconds timeout) {
  ensure_curl_global();
  RelayHttpOutcome out;
  // The grant goes into a header line: a control character in it (a CR/LF above all) would
  // end that line early and add text of the sender's choosing to the request.
  if (std::any_of(grant.begin(), grant.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7f;
      })) {
    out.kind = RelayHttpOutcome::Kind::SendFailed;
    out.error = "授权凭据含有无效字符";
    return out;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    out.kind = RelayHttpOutcome::Kind::ClientFailed;
    out.error = "无法创建 HTTP 客户端";
    return out;
  }
  const std::string auth = "Authorization: Bearer " + grant;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, auth.c_str()),
                                                                       &curl_slist_free_all);
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method == "GET" ? nullptr : method.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out.body);

  // Tests send the relay's host to a local server and trust its throw-away CA.
  const auto& common = settings().common;
  if (!common.test_tls_trust_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, common.test_tls_trust_file.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_to(nullptr, &curl_slist_free_all);
  for (const auto& entry : common.test_connect_to) connect_to.reset(curl_slist_append(connect_to.release(), entry.c_str()));
  if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());

  const CURLcode rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  if (rc != CURLE_OK) {
    out.kind = out.status > 0 ? RelayHttpOutcome::Kind::BodyFailed : RelayHttpOutcome::Kind::SendFailed;
    out.error = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    out.body.clear();
  }
  return out;
}

std::string form_urlencode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

UrlBuild url_with_query(const std::string& url, const std::string& query) {
  UrlBuild out;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) {
    out.error = "无法解析地址";
    return out;
  }
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0);
  char* full = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(u.get(), CURLUPART_URL, &full, 0);
  if (rc != CURLUE_OK) {
    out.error = curl_url_strerror(rc);
    return out;
  }
  // The pairs are appended as encoded here (the parser would rewrite their escapes).
  out.url = full;
  curl_free(full);
  if (const auto hash = out.url.find('#'); hash != std::string::npos) out.url.erase(hash);
  out.url += out.url.find('?') == std::string::npos ? "?" : "&";
  out.url += query;
  out.ok = true;
  return out;
}

}  // namespace corvane
