#include "mcp/video_update.h"

#include "lib/common/http_client.h"
#include "lib/common/settings.h"
#include "mcp/mcp_lock.h"
#include "mcp/node_requirement.h"
#include "mcp/video_install.h"
#include "mcp/video_mcp.h"
#include "tools/versions.h"

namespace corvane::mcp {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kManifestLimit = 65536;

bool lower(const std::string& a, const std::string& b) {
  return tools::compare_versions(a, b) == tools::Order::Less;
}

// One plain GET without redirects or extra headers, the body kept up to `keep` bytes.
struct PlainGet {
  bool client_built = false;
  bool head = false;  // the answer's status line and headers arrived
  int status = 0;
  bool read_failed = false;
  std::string body;
};

PlainGet plain_get(const std::string& url, std::chrono::milliseconds timeout, std::size_t keep) {
  PlainGet out;
  HttpClientOptions options = shared_client_options();
  options.user_agent.clear();
  options.follow_redirects = false;
  options.request_timeout = timeout;
  options.connect_timeout = timeout;
  options.max_idle_per_host = 0;
  auto client = HttpClient::create(options);
  if (!client) return out;
  out.client_built = true;
  HttpRequest request;
  request.url = url;
  auto streamed = (*client)->send_streaming(
      request,
      [&](const HttpResponseHead& head) {
        out.head = true;
        out.status = head.status;
        return head.status < 400;
      },
      [&](std::string_view piece) {
        out.body.append(piece.substr(0, keep - out.body.size()));
        return out.body.size() < keep;
      });
  if (!streamed && out.head) out.read_failed = true;
  return out;
}

Result<nlohmann::json> status_answer() { return video_mcp_status(); }

}  // namespace

std::string video_update_manifest_url() {
  return "https://" + settings().mcp.video_update_host + "/downloads/mcp/video/latest.json";
}

bool has_newer_installed(const std::string& version, const Release& installed) {
  return tools::compare_versions(installed.version, version) == tools::Order::Greater;
}

Result<Release> fetch_video_update_manifest() {
  const PlainGet got = plain_get(video_update_manifest_url(), settings().mcp.video_manifest_timeout, kManifestLimit + 1);
  if (!got.client_built) return fail("更新服务初始化失败");
  if (!got.head) return fail("无法连接 MCP 更新服务，可使用随附版本");
  if (got.status == 404) return fail("独立更新尚未发布，可使用随附版本安装");
  if (got.status >= 400) return fail("MCP 更新服务暂不可用");
  if (got.read_failed) return fail("更新清单读取失败");
  if (got.body.size() > kManifestLimit) return fail("更新清单过大");
  auto release = parse_release(got.body);
  if (!release) return fail("MCP 更新清单无效");
  if (auto valid = validate_video_release(*release); !valid) return fail(valid.error());
  return *release;
}

Result<json> install_video_mcp_package(const std::optional<std::string>& expected_version,
                                       const std::optional<std::string>& install_directory) {
  return with_mcp_operation_lock<json>("install_video_mcp", [&]() -> Result<json> {
    if (auto node = require_node_22(); !node) return fail(node.error());
    auto current_root = video_install_dir();
    if (!current_root) return fail(current_root.error());
    fs::path target_root = *current_root;
    if (install_directory) {
      auto chosen = validate_install_directory(*install_directory);
      if (!chosen) return fail(chosen.error());
      target_root = *chosen;
    }
    // A damaged installation counts as none: it is neither moved nor kept from a fresh install.
    const auto current = read_intact_release(*current_root);
    const Release builtin = builtin_video_release();

    const bool move = !same_root(target_root, *current_root) && current &&
                      (expected_version ? *expected_version == current->version
                                        : !lower(current->version, builtin.version));
    if (move) {
      if (auto there = read_intact_release(target_root); there && has_newer_installed(current->version, *there)) {
        return fail("目标目录已有更新版本，请选择其他目录");
      }
      if (auto moved = relocate_video_component(*current_root, target_root, *current); !moved) return fail(moved.error());
      auto root_file = video_root_file_path();
      if (!root_file) return fail(root_file.error());
      if (auto saved = save_video_install_root(*root_file, target_root); !saved) return fail(saved.error());
      return status_answer();
    }

    Release chosen = builtin;
    std::string archive;
    if (!expected_version || *expected_version == builtin.version) {
      archive = std::string(builtin_video_archive());
    } else {
      auto manifest = fetch_video_update_manifest();
      if (!manifest) return fail(manifest.error());
      if (manifest->version != *expected_version) return fail("发布版本已变化，请重新检查更新");
      const PlainGet got = plain_get(manifest->download_url, settings().mcp.video_package_timeout, kVideoArchiveLimit + 1);
      if (!got.client_built) return fail("下载初始化失败");
      if (!got.head || got.status >= 400) return fail("MCP 下载失败，请重试");
      if (got.read_failed) return fail("MCP 下载中断");
      chosen = *manifest;
      archive = got.body;
    }

    for (const auto& installed : {read_intact_release(target_root), current}) {
      if (installed && lower(chosen.version, installed->version)) return fail("已安装更新版本，不会降级");
    }
    if (auto placed = install_package_zip(target_root, chosen, archive); !placed) return fail(placed.error());
    auto root_file = video_root_file_path();
    if (!root_file) return fail(root_file.error());
    if (auto saved = save_video_install_root(*root_file, target_root); !saved) return fail(saved.error());
    return status_answer();
  });
}

Result<nlohmann::ordered_json> check_video_mcp_update() {
  auto manifest = fetch_video_update_manifest();
  if (!manifest) return fail(manifest.error());
  auto root = video_install_dir();
  if (!root) return fail(root.error());
  // A damaged copy counts as not installed, as in the status: the built-in package is the base.
  const auto installed = read_intact_release(*root);
  const std::string base = installed ? installed->version : builtin_video_release().version;
  nlohmann::ordered_json out;
  out["available"] = tools::compare_versions(manifest->version, base) == tools::Order::Greater;
  out["version"] = manifest->version;
  return out;
}

}  // namespace corvane::mcp
