#pragma once
// Version texts: the one reading and ordering used for tools, releases, the program itself
// and Claude Code (2 to 4 numeric parts, Semantic Versioning pre-releases).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools {

struct ParsedVersion {
  std::vector<std::uint64_t> parts;       // 2, 3 or 4 numbers
  std::optional<std::string> prerelease;  // present (maybe empty) after a "-"
};

// Reads the first version in a text ("git version 2.47.1.windows.2", "v22.11.0\r\n").
std::optional<ParsedVersion> parse_version(std::string_view text);

enum class Order { Less, Equal, Greater };

// None when either side does not read.
std::optional<Order> compare_versions(std::string_view left, std::string_view right);

}  // namespace corvane::tools
