#include "lib/common/web_url.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lib/common/text.h"
#include "platform/idn.h"

namespace corvane {
namespace {

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool in_c0_set(unsigned char c) { return c < 0x20 || c > 0x7E; }

std::string encode(std::string_view text, std::string_view extra) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_c0_set(c) || extra.find(ch) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// The URL rules' percent-encode sets, each beyond the C0 controls and every byte above '~'.
constexpr std::string_view kFragmentSet = " \"<>`";
constexpr std::string_view kQuerySet = " \"#<>";
constexpr std::string_view kSpecialQuerySet = " \"#'<>";
constexpr std::string_view kPathSet = " \"#<>?`{}";
constexpr std::string_view kUserinfoSet = " \"#<>?`{}/:;=@[\\]^|";

// Forbidden host code points of browsers' host parser (ASCII part).
bool forbidden_host_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[':
    case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool valid_ipv6(std::string_view inner) {
  if (inner.empty()) return false;
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (inner.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
    if (i == inner.size()) return true;
  }
  while (i < inner.size()) {
    std::size_t start = i;
    while (i < inner.size() && std::isxdigit(static_cast<unsigned char>(inner[i]))) ++i;
    std::size_t len = i - start;
    if (i < inner.size() && inner[i] == '.') {
      // Embedded IPv4 at the end.
      std::string_view v4 = inner.substr(start);
      int parts = 0;
      std::size_t j = 0;
      while (j <= v4.size()) {
        std::size_t k = j;
        while (k < v4.size() && std::isdigit(static_cast<unsigned char>(v4[k]))) ++k;
        if (k == j || k - j > 3 || std::stoi(std::string(v4.substr(j, k - j))) > 255) return false;
        ++parts;
        if (k == v4.size()) break;
        if (v4[k] != '.') return false;
        j = k + 1;
      }
      if (parts != 4) return false;
      groups += 2;
      i = inner.size();
      break;
    }
    if (len == 0 || len > 4) return false;
    ++groups;
    if (i == inner.size()) break;
    if (inner[i] != ':') return false;
    ++i;
    if (i < inner.size() && inner[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == inner.size()) break;
    } else if (i == inner.size()) {
      return false;
    }
  }
  return compressed ? groups < 8 : groups == 8;
}

// The length of the label separator at `text[i]`: "." or one of its ideographic and
// full-width forms (U+3002, U+FF0E, U+FF61), which the domain rules read as dots too.
std::size_t dot_at(std::string_view text, std::size_t i) {
  if (text[i] == '.') return 1;
  for (std::string_view dot : {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"}) {
    if (text.substr(i, dot.size()) == dot) return dot.size();
  }
  return 0;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One label in its ASCII form: an ASCII label in lower case (a Punycode one only when it
// decodes), any other through UTS #46 (non-transitional) to Punycode.
Result<std::string> label_to_ascii(std::string_view label) {
  const bool ascii = is_ascii(label);
  std::string lower = ascii ? ascii_lower(label) : std::string(label);
  if (ascii && !lower.starts_with("xn--")) return lower;
  const auto converted = platform::idn_label_to_ascii(lower);
  if (!converted) return fail("invalid host");
  return ascii_lower(*converted);
}

// A domain to ASCII, label by label, so that ASCII labels keep the URL rules' leniency
// (hyphens anywhere, underscores) that a whole-domain IDNA check would refuse.
Result<std::string> domain_to_ascii(std::string_view domain) {
  if (is_ascii(domain) && ascii_lower(domain).find("xn--") == std::string::npos) return ascii_lower(domain);
  std::string out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t dot = i < domain.size() ? dot_at(domain, i) : 0;
    if (i < domain.size() && dot == 0) {
      ++i;
      continue;
    }
    // domain[start, i) is one label, ended by a dot or by the end.
    if (i > start) {
      auto ascii = label_to_ascii(domain.substr(start, i - start));
      if (!ascii) return ascii;
      out += ascii.value();
    }
    if (i == domain.size()) return out;
    out += '.';
    i += dot;
    start = i;
  }
}

Result<std::string> parse_host(std::string_view raw, bool special) {
  if (!raw.empty() && raw.front() == '[') {
    if (raw.back() != ']' || !valid_ipv6(raw.substr(1, raw.size() - 2))) return fail("invalid IPv6 address");
    return ascii_lower(raw);
  }
  if (!special) {
    for (char c : raw) {
      if (c != '%' && forbidden_host_char(static_cast<unsigned char>(c))) return fail("invalid host");
    }
    return encode(raw, "");
  }
  const std::string decoded = percent_decode(raw);
  if (decoded.empty()) return fail("empty host");
  auto ascii = domain_to_ascii(decoded);
  if (!ascii) return ascii;
  std::string host = std::move(ascii).value();
  if (host.empty()) return fail("empty host");
  for (char c : host) {
    if (forbidden_host_char(static_cast<unsigned char>(c))) return fail("invalid host");
  }
  return host;
}

}  // namespace

std::string encode_query(std::string_view query) { return encode(query, kSpecialQuerySet); }
std::string encode_path(std::string_view path) { return encode(path, kPathSet); }

Result<WebUrl> parse_web_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces are dropped; tabs and newlines anywhere too.
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string text;
  for (char c : input.substr(b, e - b)) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }

  WebUrl url;
  std::size_t i = 0;
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return fail("relative URL without a base");
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.')) {
    ++i;
  }
  if (i >= text.size() || text[i] != ':') return fail("relative URL without a base");
  url.scheme = ascii_lower(std::string_view(text).substr(0, i));
  url.special = is_special(url.scheme);
  std::string_view rest = std::string_view(text).substr(i + 1);

  auto is_slash = [&](char c) { return c == '/' || (url.special && c == '\\'); };
  bool has_authority = false;
  if (url.special) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      auto colon = userinfo.find(':');
      url.username = encode(userinfo.substr(0, colon), kUserinfoSet);
      if (colon != std::string_view::npos) url.password = encode(userinfo.substr(colon + 1), kUserinfoSet);
    }
    std::string_view host_text = authority;
    std::string_view port_text;
    bool has_port = false;
    std::size_t colon = std::string_view::npos;
    if (!authority.empty() && authority.front() == '[') {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return fail("invalid IPv6 address");
      if (close + 1 < authority.size()) {
        if (authority[close + 1] != ':') return fail("invalid host");
        colon = close + 1;
      }
    } else {
      colon = authority.find(':');
    }
    if (colon != std::string_view::npos) {
      host_text = authority.substr(0, colon);
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
    if (url.special && host_text.empty()) {
      if (url.scheme != "file") return fail("empty host");
    }
    auto host = parse_host(host_text, url.special);
    if (!host && !(url.scheme == "file" && host_text.empty())) return fail(host.error());
    url.host = host ? host.value() : std::string();
    if (has_port && !port_text.empty()) {
      long value = 0;
      for (char c : port_text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return fail("invalid port number");
        value = value * 10 + (c - '0');
        if (value > 65535) return fail("invalid port number");
      }
      if (default_port(url.scheme) != static_cast<int>(value)) url.port = static_cast<int>(value);
    }
    if (!url.username.empty() || !url.password.empty() || url.port) {
      if (url.host->empty()) return fail("empty host");
    }
  }

  std::size_t qpos = rest.find('?');
  std::size_t hpos = rest.find('#');
  if (qpos != std::string_view::npos && hpos != std::string_view::npos && hpos < qpos) qpos = std::string_view::npos;
  std::string_view path = rest.substr(0, std::min(qpos, hpos));
  if (hpos != std::string_view::npos) url.fragment = encode(rest.substr(hpos + 1), kFragmentSet);
  if (qpos != std::string_view::npos) {
    url.query = encode(rest.substr(qpos + 1, hpos == std::string_view::npos ? std::string_view::npos : hpos - qpos - 1),
                       url.special ? kSpecialQuerySet : kQuerySet);
  }
  if (url.special) {
    std::string p(path);
    for (auto& c : p) {
      if (c == '\\') c = '/';
    }
    if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
    // Resolve "." and ".." segments.
    std::string out;
    std::size_t pos = 1;
    std::vector<std::string> segments;
    while (true) {
      auto next = p.find('/', pos);
      std::string seg = p.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      std::string low = ascii_lower(seg);
      bool last = next == std::string::npos;
      if (low == ".." || low == ".%2e" || low == "%2e." || low == "%2e%2e") {
        if (!segments.empty()) segments.pop_back();
        if (last) segments.emplace_back();
      } else if (low == "." || low == "%2e") {
        if (last) segments.emplace_back();
      } else {
        segments.push_back(seg);
      }
      if (last) break;
      pos = next + 1;
    }
    for (const auto& seg : segments) out += "/" + encode_path(seg);
    url.path = out.empty() ? "/" : out;
  } else {
    url.path = encode(path, has_authority ? kPathSet : std::string_view());
  }
  return url;
}

std::string WebUrl::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace corvane
