#pragma once
// Claude Code's global configuration .claude.json: read with a revision (SHA-256 of the
// bytes, or "missing"), and changed only in mcpServers, under a revision check, with a
// backup of the old bytes and a flushed temporary file that replaces the target.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"
#include "platform/crypto.h"

namespace corvane::mcp {

inline constexpr std::size_t kClaudeJsonLimit = 16 * 1024 * 1024;
inline constexpr int kClaudeJsonDepthLimit = 128;

struct ClaudeJson {
  nlohmann::json document;  // always an object
  std::string revision;     // 64 lowercase hex digits or "missing"
};

// One change: the entry to set, or none to remove the id.
using McpChange = std::pair<std::string, std::optional<nlohmann::json>>;

// home_dir() joined with .claude.json.
Result<std::filesystem::path> claude_json_path();

Result<ClaudeJson> read_claude_json(const std::filesystem::path& path);

// The backup's path text, or "" when the file did not exist.
Result<std::string> write_mcp_servers(const std::filesystem::path& path, const std::vector<McpChange>& changes,
                                      std::string_view expected_revision);
Result<std::string> write_mcp_entry(const std::filesystem::path& path, const std::string& id,
                                    const std::optional<nlohmann::json>& entry, std::string_view expected_revision);

// The written form: two-space indentation, sorted keys, UTF-8 as is, no final line end.
std::string claude_json_text(const nlohmann::json& document);

// One JSON value with nothing but JSON white space around it; a byte-order mark (which the
// parser would skip) and nesting deeper than `depth_limit` levels count as invalid.
std::optional<nlohmann::json> parse_json_strict(std::string_view bytes, int depth_limit = kClaudeJsonDepthLimit);

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
using platform::sha256_hex;
// Process id, "-", nanoseconds since 1970 (0 before it).
std::string unique_suffix();
// Creates the file exclusively (mode `mode`), writes every byte and flushes it to disk; a
// file it created and could not fill is removed again.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Reads at most `limit` bytes of a file (the caller tests whether more were there).
enum class ReadOutcome { Ok, Missing, Failed };
ReadOutcome read_file_bounded(const std::filesystem::path& path, std::size_t limit, std::string& out);

}  // namespace corvane::mcp
