#include "lib/links.h"

#include "lib/common/text.h"
#include "lib/common/url.h"

namespace corvane {
namespace {

constexpr const char* kVsCodeDownload = "https://code.visualstudio.com/Download";
constexpr const char* kNodeDownload = "https://nodejs.org/zh-cn/download";
constexpr const char* kGitDownload = "https://git-scm.com/download/win";
constexpr const char* kProductSite = "https://corvane.com/";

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
  CurlUrl u;
  if (u.set(text, CURLU_URLENCODE | CURLU_NO_DEFAULT_PORT) != CURLUE_OK) return fail("网址格式不正确");
  const auto host = u.part(CURLUPART_HOST);
  if (!host || host->empty()) return fail("网址格式不正确");
  u.set(CURLUPART_HOST, ascii_lower(*host));
  u.set(CURLUPART_SCHEME, scheme);
  auto normalised = u.url(CURLU_NO_DEFAULT_PORT);
  if (!normalised) return fail("网址格式不正确");
  return *normalised;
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
