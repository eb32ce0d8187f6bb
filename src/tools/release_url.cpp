#include "tools/release_url.h"

#include <algorithm>
#include <vector>

#include "lib/common/text.h"

namespace corvane::tools {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

void append_encoded(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Percent-encodes the bytes of the path percent-encode set (controls, space, ", #, <, >, ?,
// `, {, }, and every non-ASCII byte); an existing "%" stays as written.
std::string encode_path_segment(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
        c == '{' || c == '}') {
      append_encoded(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string encode_query(std::string_view s, bool special) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || (special && c == '\'')) {
      append_encoded(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  const std::string l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

std::string normalise_path(std::string_view raw) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  // `raw` starts just after the first "/" of the path.
  while (true) {
    const auto pos = raw.find('/', start);
    const std::string_view seg = raw.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
    const bool last = pos == std::string_view::npos;
    if (is_double_dot(seg)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(seg)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encode_path_segment(seg));
    }
    if (last) break;
    start = pos + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  for (char ch : host) {
    const auto c = static_cast<unsigned char>(ch);
    // Forbidden domain code points; non-ASCII names would need IDNA, which release hosts never use.
    if (c <= 0x20 || c >= 0x7F || c == '#' || c == '%' || c == '/' || c == ':' || c == '<' || c == '>' ||
        c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|') {
      return false;
    }
  }
  return true;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::optional<ParsedUrl> parse_absolute_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces are dropped; tabs and line feeds removed.
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  std::string input;
  for (char c : text.substr(b, e - b)) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < input.size() && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' ||
                              input[i] == '.')) {
    ++i;
  }
  if (i >= input.size() || input[i] != ':') return std::nullopt;

  ParsedUrl url;
  url.scheme = ascii_lower(std::string_view(input).substr(0, i));
  std::string_view rest = std::string_view(input).substr(i + 1);

  // Fragment and query first: they end everything else.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const bool special = is_special(url.scheme);
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = encode_query(rest.substr(q + 1), special);
    rest = rest.substr(0, q);
  }

  if (!special) {
    // Opaque or non-special hierarchical URLs are valid but never a release source.
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      const auto slash = rest.find('/');
      url.host = ascii_lower(rest.substr(0, slash));
      url.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    } else {
      url.path = std::string(rest);
    }
    return url;
  }

  std::string work(rest);
  std::replace(work.begin(), work.end(), '\\', '/');
  std::string_view w = work;
  while (!w.empty() && w.front() == '/') w.remove_prefix(1);
  const auto slash = w.find('/');
  std::string_view authority = w.substr(0, slash);
  const std::string_view raw_path = slash == std::string_view::npos ? std::string_view() : w.substr(slash + 1);

  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    if (const auto colon = userinfo.find(':'); colon != std::string_view::npos) {
      url.username = std::string(userinfo.substr(0, colon));
      url.password = std::string(userinfo.substr(colon + 1));
      if (url.password->empty()) url.password.reset();
    } else {
      url.username = std::string(userinfo);
    }
  }

  std::string_view host = authority;
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    if (!port.empty()) {
      if (!std::all_of(port.begin(), port.end(), is_digit)) return std::nullopt;
      long value = 0;
      for (char c : port) {
        value = value * 10 + (c - '0');
        if (value > 65535) return std::nullopt;
      }
      if (default_port(url.scheme) != static_cast<int>(value)) url.port = static_cast<int>(value);
    }
  }
  url.host = ascii_lower(percent_decode(host));
  if (url.scheme != "file" && !valid_host(url.host)) return std::nullopt;

  url.path = normalise_path(raw_path);
  return url;
}

std::string encode_query_value(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_alpha(ch) || is_digit(ch) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      append_encoded(out, c);
    }
  }
  return out;
}

}  // namespace corvane::tools
