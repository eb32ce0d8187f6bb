#pragma once
// URLs over libcurl's URL API: parsing into parts, resolving a reference against a base,
// percent-encoding and query building. One place for the handle and its clean-up.
#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// One CURLU handle. `set` and `part` answer libcurl's code / the part, or none.
class CurlUrl {
 public:
  CurlUrl() : handle_(curl_url()) {}
  ~CurlUrl() { curl_url_cleanup(handle_); }
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;

  bool valid() const { return handle_ != nullptr; }
  // Sets the whole URL; with one already held, a relative reference is resolved against it.
  CURLUcode set(const std::string& text, unsigned flags = 0) { return set(CURLUPART_URL, text, flags); }
  CURLUcode set(CURLUPart which, const std::string& value, unsigned flags = 0);
  std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const;
  std::optional<std::string> url(unsigned flags = 0) const { return part(CURLUPART_URL, flags); }

 private:
  CURLU* handle_;
};

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; empty when the URL has none
  std::string port;    // as written (or the scheme's default with `default_port`); may be empty
  std::string path;
  std::string query;   // without "?"
};

struct UrlParseOptions {
  bool any_scheme = false;    // accept schemes libcurl does not speak
  bool default_port = false;  // fill in the scheme's port when none is written
};

// An absolute URL's parts, or none when libcurl refuses it.
std::optional<UrlParts> parse_url(const std::string& text, UrlParseOptions options = {});

// `location` made absolute against `base` (characters a URL may not hold are encoded when
// `encode` is set), or none.
std::optional<std::string> resolve_url(const std::string& base, const std::string& location, bool encode = false);

// RFC 3986 component encoding: A-Z a-z 0-9 - . _ ~ stay, every other byte is %XX.
std::string percent_encode(std::string_view text);

// application/x-www-form-urlencoded: letters, digits and * - . _ stay, a space becomes '+',
// every other byte is %XX. The relay service reads its parameters this way.
std::string form_urlencode(std::string_view text);

// Its decoding: '+' is a space, %XX a byte, a '%' without two hexadecimal digits stays.
std::string form_urldecode(std::string_view text);

// "a=1&b=2" from pairs, each name and value form-encoded.
std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs);

// Parses `url` and answers it rebuilt (fragment dropped) with `query` (already encoded)
// appended to its query, or the URL parser's error text.
struct UrlBuild {
  bool ok = false;
  std::string url;    // when ok
  std::string error;  // otherwise
};
UrlBuild url_with_query(const std::string& url, const std::string& query);

}  // namespace corvane
