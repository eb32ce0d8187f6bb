#include "lib/common/url.h"

#include "lib/common/text.h"

namespace corvane {

namespace {

constexpr const char* kHexUpper = "0123456789ABCDEF";

void put_escape(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHexUpper[c >> 4]);
  out.push_back(kHexUpper[c & 0xF]);
}

bool alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

CURLUcode CurlUrl::set(CURLUPart which, const std::string& value, unsigned flags) {
  if (handle_ == nullptr) return CURLUE_OUT_OF_MEMORY;
  return curl_url_set(handle_, which, value.c_str(), flags);
}

std::optional<std::string> CurlUrl::part(CURLUPart which, unsigned flags) const {
  if (handle_ == nullptr) return std::nullopt;
  char* raw = nullptr;
  if (curl_url_get(handle_, which, &raw, flags) != CURLUE_OK || raw == nullptr) {
    curl_free(raw);
    return std::nullopt;
  }
  std::string out(raw);
  curl_free(raw);
  return out;
}

std::optional<UrlParts> parse_url(const std::string& text, UrlParseOptions options) {
  CurlUrl u;
  if (u.set(text, options.any_scheme ? CURLU_NON_SUPPORT_SCHEME : 0) != CURLUE_OK) return std::nullopt;
  UrlParts out;
  out.scheme = ascii_lower(u.part(CURLUPART_SCHEME).value_or(""));
  out.host = ascii_lower(u.part(CURLUPART_HOST).value_or(""));
  out.port = u.part(CURLUPART_PORT, options.default_port ? CURLU_DEFAULT_PORT : 0).value_or("");
  out.path = u.part(CURLUPART_PATH).value_or("");
  out.query = u.part(CURLUPART_QUERY).value_or("");
  return out;
}

std::optional<std::string> resolve_url(const std::string& base, const std::string& location, bool encode) {
  CurlUrl u;
  if (u.set(base) != CURLUE_OK) return std::nullopt;
  if (u.set(location, encode ? CURLU_URLENCODE : 0) != CURLUE_OK) return std::nullopt;
  return u.url();
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const unsigned char c : text) {
    if (alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      put_escape(out, c);
    }
  }
  return out;
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const unsigned char c : text) {
    if (alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      put_escape(out, c);
    }
  }
  return out;
}

std::string form_urldecode(std::string_view text) {
  std::string plus(text);
  for (char& c : plus) {
    if (c == '+') c = ' ';
  }
  return percent_decode(plus);
}

std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += form_urlencode(name) + "=" + form_urlencode(value);
  }
  return out;
}

UrlBuild url_with_query(const std::string& url, const std::string& query) {
  UrlBuild out;
  CurlUrl u;
  if (!u.valid()) {
    out.error = "无法解析地址";
    return out;
  }
  const CURLUcode rc = u.set(url);
  if (rc != CURLUE_OK) {
    out.error = curl_url_strerror(rc);
    return out;
  }
  auto full = u.url();
  if (!full) {
    out.error = "无法解析地址";
    return out;
  }
  // The pairs are appended as encoded here (the parser would rewrite their escapes).
  out.url = std::move(*full);
  if (const auto hash = out.url.find('#'); hash != std::string::npos) out.url.erase(hash);
  out.url += out.url.find('?') == std::string::npos ? "?" : "&";
  out.url += query;
  out.ok = true;
  return out;
}

}  // namespace corvane
