#include "lib/links.h"

#include "lib/common/text.h"
#include "lib/common/web_url.h"

namespace corvane {
namespace {

constexpr const char* kVsCodeDownload = "https://code.visualstudio.com/Download";
constexpr const char* kNodeDownload = "https://nodejs.org/zh-cn/download";
constexpr const char* kGitDownload = "https://git-scm.com/download/win";
constexpr const char* kProductSite = "https://corvane.com/";

}  // namespace

std::string source_page_address(const std::string& id) {
  if (id == "vscode") return kVsCodeDownload;
  if (id == "node") return kNodeDownload;
  if (id == "git") return kGitDownload;
  return kProductSite;
}

Result<std::string> checked_external_url(const std::string& url) {
  // The browser gets the URL rules' serialisation: the host in its ASCII (Punycode) form, '\'
  // read as '/', and what may not stand in the path, query or fragment percent-encoded.
  auto parsed = parse_web_url(trim(url));
  if (!parsed) return fail("网址格式不正确");
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    // Other schemes (file, mailto, custom protocols) are never opened.
    return fail("只允许打开 HTTP 或 HTTPS 地址");
  }
  if (!parsed->host || parsed->host->empty()) return fail("网址格式不正确");
  return parsed->serialize();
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
