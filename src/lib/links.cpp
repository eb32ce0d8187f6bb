#include "lib/links.h"

#include <curl/curl.h>

#include <memory>

#include "lib/common/text.h"

namespace corvane {
namespace {

constexpr const char* kVsCodeDownload = "https://code.visualstudio.com/Download";
constexpr const char* kNodeDownload = "https://nodejs.org/zh-cn/download";
constexpr const char* kGitDownload = "https://git-scm.com/download/win";
constexpr const char* kProductSite = "https://corvane.com/";

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The scheme of an absolute URL: a letter, then letters, digits, "+", "-" or ".", then ":".
std::string scheme_of(const std::string& text) {
  std::size_t i = 0;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !alpha(text[0])) return {};
  while (i < text.size() && (alpha(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  if (i >= text.size() || text[i] != ':') return {};
  return ascii_lower(text.substr(0, i));
}

}  // namespace

std::string source_page_address(const std::string& id) {
  if (id == "vscode") return kVsCodeDownload;
  if (id == "node") return kNodeDownload;
  if (id == "git") return kGitDownload;
  return kProductSite;
}

Result<std::string> checked_external_url(const std::string& url) {
  const std::string text = trim(url);
  const std::string scheme = scheme_of(text);
  if (scheme.empty()) return fail("网址格式不正确");
  if (scheme != "http" && scheme != "https") {
    // Other schemes (file, mailto, custom protocols) are never opened.
    return fail("只允许打开 HTTP 或 HTTPS 地址");
  }
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return fail("网址格式不正确");
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_URLENCODE | CURLU_NO_DEFAULT_PORT) != CURLUE_OK) {
    return fail("网址格式不正确");
  }
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr || *host == '\0') {
    curl_free(host);
    return fail("网址格式不正确");
  }
  const std::string lower_host = ascii_lower(host);
  curl_free(host);
  curl_url_set(u.get(), CURLUPART_HOST, lower_host.c_str(), 0);
  curl_url_set(u.get(), CURLUPART_SCHEME, scheme.c_str(), 0);
  char* full = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &full, CURLU_NO_DEFAULT_PORT) != CURLUE_OK || full == nullptr) {
    curl_free(full);
    return fail("网址格式不正确");
  }
  std::string normalised(full);
  curl_free(full);
  return normalised;
}

Status open_source(platform::Desktop& desktop, const std::string& id) {
  return desktop.open_url(source_page_address(id));
}

Status open_external_url(platform::Desktop& desktop, const std::string& url) {
  auto checked = checked_external_url(url);
  if (!checked) return fail(checked.error());
  return desktop.open_url(checked.value());
}

}  // namespace corvane
