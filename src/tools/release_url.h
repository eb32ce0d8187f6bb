#pragma once
// A small absolute-URL reader for release addresses, after the WHATWG URL rules as far as
// the release checks need them: scheme and host lowercased, default port dropped, the path
// normalised ("." and ".." removed, "\" read as "/") and percent-encoded.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::tools {

struct ParsedUrl {
  std::string scheme;  // lowercase, without ":"
  std::string username;
  std::optional<std::string> password;
  std::string host;  // lowercase
  std::optional<int> port;  // absent when none was given or it is the scheme's default
  std::string path;         // starts with "/" for special schemes
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
};

// None when the text is not an absolute URL.
std::optional<ParsedUrl> parse_absolute_url(std::string_view text);

// Percent-encodes a text for a URL query value (everything but A-Z a-z 0-9 - . _ ~).
std::string encode_query_value(std::string_view text);

}  // namespace corvane::tools
