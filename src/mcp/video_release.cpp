#include "mcp/video_release.h"

#include <cstdio>
#include <set>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "lib/common/web_url.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "mcp/claude_json.h"
#include "mcp/embedded_packages.h"
#include "mcp/path_text.h"
#include "platform/files.h"

namespace corvane::mcp {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kInstalledStateLimit = 16 * 1024 * 1024;

bool is_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool valid_version(std::string_view version) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = version.find('.', start);
    const std::string_view part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 6) return false;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

}  // namespace

std::optional<Release> parse_release(std::string_view text) {
  // The record's keys may stand only once at the top level.
  std::set<std::string> seen;
  bool repeated = false;
  json::parser_callback_t keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    return true;
  };
  if (!parse_json_strict(text)) return std::nullopt;
  json value = json::parse(text, keys, false);
  if (value.is_discarded() || repeated || !value.is_object()) return std::nullopt;
  Release out;
  for (const auto& [key, target] : {std::pair<const char*, std::string*>{"id", &out.id},
                                    {"version", &out.version},
                                    {"sha256", &out.sha256},
                                    {"downloadUrl", &out.download_url}}) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    *target = it->get<std::string>();
  }
  auto files = value.find("files");
  if (files == value.end() || !files->is_object()) return std::nullopt;
  for (const auto& [path, digest] : files->items()) {
    if (!digest.is_string()) return std::nullopt;
    out.files.emplace(path, digest.get<std::string>());
  }
  return out;
}

std::string release_text(const Release& release) {
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [path, digest] : release.files) files[path] = digest;
  nlohmann::ordered_json out;
  out["id"] = release.id;
  out["version"] = release.version;
  out["sha256"] = release.sha256;
  out["downloadUrl"] = release.download_url;
  out["files"] = std::move(files);
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Release builtin_video_release() {
  const auto& custom = settings().mcp.video_manifest;
  auto release = parse_release(custom ? std::string_view(*custom) : embedded_video_manifest());
  if (!release) throw std::logic_error("bundled MCP manifest");
  return *release;
}

std::string_view builtin_video_archive() {
  const auto& custom = settings().mcp.video_package;
  return custom ? std::string_view(*custom) : embedded_video_package();
}

Status validate_video_release(const Release& release) {
  auto url = parse_web_url(release.download_url);
  if (!url) return fail("MCP 下载地址无效");
  const std::string path = url->path;
  const bool source_ok = release.id == kVideoId && valid_version(release.version) && url->scheme == "https" &&
                         url->host && *url->host == settings().models.object_storage_host && url->username.empty() &&
                         url->password.empty() && (!url->port || *url->port == 443) && !url->fragment &&
                         path.size() >= 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
  if (!source_ok) return fail("MCP 发布信息无效，必须来自 Corvane 指定的 COS 下载源");
  const Release builtin = builtin_video_release();
  bool same_layout = builtin.files.size() == release.files.size();
  for (auto a = builtin.files.begin(), b = release.files.begin(); same_layout && a != builtin.files.end(); ++a, ++b) {
    same_layout = a->first == b->first;
  }
  if (!same_layout) return fail("MCP 包文件结构不兼容");
  if (!is_digest(release.sha256)) return fail("MCP 校验值无效");
  for (const auto& [file, digest] : release.files) {
    if (!is_digest(digest)) return fail("MCP 校验值无效");
  }
  return {};
}

fs::path version_folder(const fs::path& root, const Release& release) { return join_path(root, release.version); }

fs::path video_script(const fs::path& root, const Release& release) {
  return join_path(version_folder(root, release), kVideoScript);
}

std::optional<Release> read_installed_release(const fs::path& root) {
  std::string bytes;
  if (read_file_bounded(join_path(root, "installed.json"), kInstalledStateLimit + 1, bytes) != ReadOutcome::Ok ||
      bytes.size() > kInstalledStateLimit) {
    return std::nullopt;
  }
  auto release = parse_release(bytes);
  if (!release || !validate_video_release(*release)) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(video_script(root, *release), ec)) return std::nullopt;
  return release;
}

Status verify_component_files(const fs::path& folder, const Release& release) {
  for (const auto& [path, digest] : release.files) {
    std::string bytes;
    if (read_file_bounded(join_path(folder, path), static_cast<std::size_t>(-1), bytes) != ReadOutcome::Ok) {
      return fail("MCP 文件缺失，请重新安装组件");
    }
    if (sha256_hex(bytes) != ascii_lower(digest)) return fail("MCP 文件校验失败，请重新安装组件");
  }
  return {};
}

std::optional<Release> read_intact_release(const fs::path& root) {
  auto release = read_installed_release(root);
  if (!release || !verify_component_files(version_folder(root, *release), *release)) return std::nullopt;
  return release;
}

Status write_installed_release(const fs::path& root, const Release& release) {
  const fs::path temporary = join_path(root, "installed-" + unique_suffix() + ".tmp");
  if (auto written = write_new_file(temporary, release_text(release)); !written) return fail(written.error());
  if (platform::rename_replacing(temporary, join_path(root, "installed.json"))) {
    return fail("无法保存 MCP 安装状态");
  }
  return {};
}

}  // namespace corvane::mcp
