#include "tools/versions.h"

#include <algorithm>
#include <charconv>

namespace corvane::tools {
namespace {

// Length of the Unicode white-space character that starts at `i` (UTF-8 bytes), or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c0 = b(0);
  if (c0 == 0x20 || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
  if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c0 == 0xE2 && b(1) == 0x80) {
    const unsigned c2 = b(2);
    if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
  }
  if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A non-empty run of digits that fits in 64 unsigned bits.
std::optional<std::uint64_t> read_u64(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

template <class T>
Order order_of(const T& a, const T& b) {
  if (a < b) return Order::Less;
  if (b < a) return Order::Greater;
  return Order::Equal;
}

Order compare_identifiers(std::string_view a, std::string_view b) {
  const auto na = read_u64(a);
  const auto nb = read_u64(b);
  if (na && nb) return order_of(*na, *nb);
  if (na) return Order::Less;
  if (nb) return Order::Greater;
  // Byte order of the UTF-8 texts, a proper prefix first (string_view compares unsigned).
  const int c = a.compare(b);
  return c < 0 ? Order::Less : (c > 0 ? Order::Greater : Order::Equal);
}

Order compare_prerelease(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a && !b) return Order::Equal;
  if (!a) return Order::Greater;  // a release ranks above its own pre-releases
  if (!b) return Order::Less;
  const auto ia = split(*a, '.');
  const auto ib = split(*b, '.');
  const std::size_t shared = std::min(ia.size(), ib.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const Order o = compare_identifiers(ia[i], ib[i]);
    if (o != Order::Equal) return o;
  }
  return order_of(ia.size(), ib.size());
}

}  // namespace

std::optional<ParsedVersion> parse_version(std::string_view text) {
  const auto first = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (first == text.end()) return std::nullopt;
  std::size_t start = static_cast<std::size_t>(first - text.begin());
  std::size_t end = start;
  while (end < text.size() && white_space_at(text, end) == 0) ++end;
  std::string run(text.substr(start, end - start));

  // Git for Windows writes its fourth number as ".windows.N".
  static constexpr std::string_view kWindows = ".windows.";
  for (std::size_t pos = run.find(kWindows); pos != std::string::npos; pos = run.find(kWindows, pos + 1)) {
    run.replace(pos, kWindows.size(), ".");
  }
  if (const auto plus = run.find('+'); plus != std::string::npos) run.resize(plus);

  ParsedVersion out;
  std::string_view core = run;
  if (const auto dash = run.find('-'); dash != std::string::npos) {
    out.prerelease = run.substr(dash + 1);
    core = std::string_view(run).substr(0, dash);
  }
  for (std::string_view piece : split(core, '.')) {
    const auto n = read_u64(piece);
    if (!n) return std::nullopt;
    out.parts.push_back(*n);
  }
  if (out.parts.size() < 2 || out.parts.size() > 4) return std::nullopt;
  return out;
}

std::optional<Order> compare_versions(std::string_view left, std::string_view right) {
  const auto a = parse_version(left);
  const auto b = parse_version(right);
  if (!a || !b) return std::nullopt;
  const std::size_t n = std::max(a->parts.size(), b->parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < a->parts.size() ? a->parts[i] : 0;
    const std::uint64_t y = i < b->parts.size() ? b->parts[i] : 0;
    if (x != y) return x < y ? Order::Less : Order::Greater;
  }
  return compare_prerelease(a->prerelease, b->prerelease);
}

}  // namespace corvane::tools
