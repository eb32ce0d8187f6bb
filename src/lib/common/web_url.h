#pragma once
// A small absolute-URL parser in the manner of browsers' URL parsing: scheme, credentials,
// host, port, path, query and fragment, with each part's percent-encode set. A special
// scheme's host becomes its ASCII form (UTS #46 through libidn2: "例子.测试" is
// "xn--fsqu00a.xn--0zwm56d") and '\' separates its path like '/'. Enough for http(s)
// addresses and plain "scheme:opaque" forms; no IPv4 number shortening.
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/result.h"

namespace corvane {

struct WebUrl {
  std::string scheme;  // lower case
  std::string username;
  std::string password;
  std::optional<std::string> host;  // ASCII lower case; IPv6 in brackets
  std::optional<int> port;          // none when absent or the scheme's default
  std::string path;                 // "/" at least for http(s)
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  bool special = false;                 // http, https, ws, wss, ftp, file

  std::string serialize() const;
};

// The URL, or the parser's own error text.
Result<WebUrl> parse_web_url(std::string_view text);

// Percent-encodes what may not stand in a query of a special URL (controls, space, '"',
// '#', '\'', '<', '>', DEL and every non-ASCII byte); what is left can never end a request
// line or start a header.
std::string encode_query(std::string_view query);
// The path set: controls, space, '"', '#', '<', '>', '?', '`', '{', '}', DEL and every
// non-ASCII byte.
std::string encode_path(std::string_view path);

}  // namespace corvane
