#include "mcp/claude_json.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "lib/common/json_depth.h"
#include "lib/common/json_file.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "mcp/path_text.h"
#include "platform/files.h"
#include "platform/os.h"

namespace corvane::mcp {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kReadFailed = "无法读取 Claude Code 全局配置，请检查文件权限";
constexpr std::string_view kTooLarge = "Claude Code 全局配置过大，未修改";
constexpr std::string_view kInvalidJson = "Claude Code 全局配置不是有效 JSON，请先修复；原文件未修改";
constexpr std::string_view kNotObject = "全局配置或顶层 mcpServers 不是对象，原文件未修改";

bool valid_server_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Whether a change sets an entry that hands the server environment values (its keys among them).
bool puts_key(const std::vector<McpChange>& changes) {
  return std::any_of(changes.begin(), changes.end(), [](const McpChange& change) {
    if (!change.second || !change.second->is_object()) return false;
    const auto env = change.second->find("env");
    return env != change.second->end() && env->is_object() && !env->empty();
  });
}

unsigned current_mode_or(const fs::path& path, unsigned fallback) {
  std::error_code ec;
  const platform::FileInfo info = platform::path_info(path, ec);
  return ec ? fallback : info.permissions;
}

// Step 2 of the writer: compare once more, then rename the temporary file over the target.
// Bytes that hash to the expected revision are the very bytes parsed at the start of the
// write, so only a file that changed is parsed again (for the text its failure gives).
Status replace_claude_json(const fs::path& path, std::string_view expected_revision, const fs::path& temporary) {
  std::string bytes;
  const ReadOutcome outcome = read_file_bounded(path, kClaudeJsonLimit + 1, bytes);
  const bool unchanged = outcome == ReadOutcome::Missing
                             ? expected_revision == "missing"
                             : outcome == ReadOutcome::Ok && bytes.size() <= kClaudeJsonLimit &&
                                   sha256_hex(bytes) == expected_revision;
  if (!unchanged) {
    auto again = read_claude_json(path);
    if (!again) return fail(again.error());
    if (again->revision != expected_revision) return fail("配置已发生变化，请重新读取；原配置未覆盖");
  }
  if (platform::rename_replacing(temporary, path)) return fail("无法替换全局配置，请关闭占用文件的程序后重试");
  return {};
}

}  // namespace

std::optional<json> parse_json_strict(std::string_view bytes, int depth_limit) {
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF && static_cast<unsigned char>(bytes[1]) == 0xBB &&
      static_cast<unsigned char>(bytes[2]) == 0xBF) {
    return std::nullopt;
  }
  if (first_bracket_deeper_than(bytes, static_cast<std::size_t>(depth_limit))) return std::nullopt;
  json value = json::parse(bytes, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string unique_suffix() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(platform::process_id()) + "-" + std::to_string(nanos < 0 ? 0 : nanos);
}

Status write_new_file(const fs::path& path, std::string_view bytes, unsigned mode) {
  std::error_code ec;
  platform::File file = platform::open_file(path, {platform::OpenMode::create_new, true, mode}, ec);
  if (ec) return fail("无法创建配置备份或临时文件");
  const bool ok = !platform::write_all(file, bytes) && !platform::flush_to_disk(file);
  file.close();
  if (!ok) {
    // Never leave a partial copy behind: it may hold keys.
    (void)platform::remove_file(path);
    return fail("配置文件写入失败");
  }
  return {};
}

ReadOutcome read_file_bounded(const fs::path& path, std::size_t limit, std::string& out) {
  out.clear();
  std::error_code ec;
  platform::File file = platform::open_file(path, {}, ec);
  if (ec) return platform::is_not_found(ec) ? ReadOutcome::Missing : ReadOutcome::Failed;
  const platform::FileInfo info = platform::file_info(file, ec);
  if (ec || info.folder) return ReadOutcome::Failed;
  char buffer[65536];
  while (out.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - out.size());
    const std::size_t n = platform::read_some(file, buffer, want, ec);
    if (ec) return ReadOutcome::Failed;
    if (n == 0) break;
    out.append(buffer, n);
  }
  return ReadOutcome::Ok;
}

Result<fs::path> claude_json_path() {
  auto home = home_dir();
  if (!home) return fail(home.error());
  return join_path(*home, ".claude.json");
}

Result<ClaudeJson> read_claude_json(const fs::path& path) {
  std::string bytes;
  // One byte more than the limit tells a file that is too large without reading it whole.
  switch (read_file_bounded(path, kClaudeJsonLimit + 1, bytes)) {
    case ReadOutcome::Missing: return ClaudeJson{json::object(), "missing"};
    case ReadOutcome::Failed: return fail(std::string(kReadFailed));
    case ReadOutcome::Ok: break;
  }
  if (bytes.size() > kClaudeJsonLimit) return fail(std::string(kTooLarge));
  auto document = parse_json_strict(bytes);
  if (!document) return fail(std::string(kInvalidJson));
  if (!document->is_object()) return fail(std::string(kNotObject));
  auto servers = document->find("mcpServers");
  if (servers != document->end() && !servers->is_object()) return fail(std::string(kNotObject));
  return ClaudeJson{std::move(*document), sha256_hex(bytes)};
}

std::string claude_json_text(const json& document) {
  return document.dump(2, ' ', false, json::error_handler_t::strict);
}

Result<std::string> write_mcp_servers(const fs::path& path, const std::vector<McpChange>& changes,
                                      std::string_view expected_revision) {
  auto read = read_claude_json(path);
  if (!read) return fail(read.error());
  if (read->revision != expected_revision) return fail("Claude Code 配置已被其他程序修改，请重新读取后保存");
  json document = std::move(read->document);
  if (!document.contains("mcpServers")) document["mcpServers"] = json::object();
  json& servers = document["mcpServers"];
  for (const auto& [id, entry] : changes) {
    if (!valid_server_id(id)) return fail("MCP 标识无效");
    if (!entry) {
      servers.erase(id);
    } else if (!entry->is_object()) {
      return fail("MCP 配置必须为对象");
    } else {
      servers[id] = *entry;
    }
  }

  // The new text is measured before anything is written: a file past the reader's limit
  // could never be read back.
  std::string text;
  try {
    text = claude_json_text(document);
  } catch (const std::exception&) {
    return fail("配置序列化失败");
  }
  if (text.size() > kClaudeJsonLimit) return fail(std::string(kTooLarge));

  const fs::path parent = path.parent_path();
  if (parent.empty() || path.filename().empty()) return fail("配置目录无效");
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec || !fs::is_directory(parent)) return fail("无法创建配置目录");

  const std::string suffix = unique_suffix();
  const fs::path backup_dir = join_path(parent, ".claude/backups");
  fs::create_directories(backup_dir, ec);
  if (ec || !fs::is_directory(backup_dir)) return fail("无法创建配置备份目录");

  std::string backup_text;
  if (read->revision != "missing") {
    std::string bytes;
    if (read_file_bounded(path, kClaudeJsonLimit + 1, bytes) != ReadOutcome::Ok) return fail("无法备份全局配置");
    if (sha256_hex(bytes) != read->revision) return fail("配置已发生变化，请重新读取");
    const fs::path backup = join_path(backup_dir, "claude.json.corvane-mcp-" + suffix + ".bak");
    // The backup holds API keys: only its owner may read it.
    if (auto st = write_new_file(backup, bytes, 0600); !st) return fail(st.error());
    backup_text = path_text(backup);
  }

  const fs::path temporary = join_path(parent, ".claude.json.mcp-" + suffix + ".tmp");
  // The new file keeps the old one's permission bits (owner-only when there was none); once
  // it receives a key, only the owner's bits are kept.
  unsigned mode = current_mode_or(path, 0600);
  if (puts_key(changes)) mode &= 07700;
  if (auto st = write_new_file(temporary, text, mode); !st) return fail(st.error());
  (void)platform::set_permissions(temporary, mode);

  Status replaced;
  try {
    if (settings().mcp.before_replace) settings().mcp.before_replace(path, temporary);
    replaced = replace_claude_json(path, read->revision, temporary);
  } catch (...) {
    fs::remove(temporary, ec);
    throw;
  }
  fs::remove(temporary, ec);
  if (!replaced) return fail(replaced.error());
  return backup_text;
}

Result<std::string> write_mcp_entry(const fs::path& path, const std::string& id, const std::optional<json>& entry,
                                    std::string_view expected_revision) {
  return write_mcp_servers(path, {McpChange{id, entry}}, expected_revision);
}

}  // namespace corvane::mcp
