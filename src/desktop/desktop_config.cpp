#include "desktop/desktop_config.h"

#include <vector>

#include "lib/common/path_utf8.h"
#include "desktop/tier_rules.h"
#include "lib/common/json_depth.h"
#include "lib/common/web_url.h"
#include "lib/common/io_error.h"
#include "lib/common/json_file.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "models/credentials.h"
#include "platform/os.h"

namespace corvane {
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNotApplied = "尚未应用 Claude Desktop 模型配置，请在 Corvane 中重新应用。";

fs::path local_app_data() {
  auto value = platform::env("LOCALAPPDATA");
  return value ? utf8_path(*value) : fs::path();
}

}  // namespace

DesktopConfigPaths desktop_config_paths() {
  fs::path base = local_app_data();
  DesktopConfigPaths p;
  p.official = base / "Claude" / "claude_desktop_config.json";
  p.third_party = base / "Claude-3p" / "claude_desktop_config.json";
  p.entry = base / "Claude-3p" / "configLibrary" / utf8_path(std::string(kDesktopProfileId) + ".json");
  p.index = base / "Claude-3p" / "configLibrary" / "_meta.json";
  return p;
}

fs::path route_provider_path() { return local_app_data() / "Corvane" / "claude-desktop-route-provider.json"; }

std::string local_gateway_url() {
  return "http://127.0.0.1:" + std::to_string(settings().desktop.gateway_port) + "/claude-desktop";
}

json read_json_object_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes || !*bytes) return json::object();
  json value = parse_json_guarded(**bytes);
  if (value.is_discarded() || !value.is_object()) return json::object();
  return value;
}

Result<json> build_desktop_gateway_settings(const Provider& provider, bool route_mode) {
  std::string base = strip_trailing_slashes(trimmed_base_url(provider));
  std::string credential = desktop_credential(provider);
  if (base.empty() || credential.empty()) return fail("请先填写供应商 URL 和 API Key。");
  if (auto valid = validate_gateway_base_url(provider); !valid) return fail(valid.error());

  if (!route_mode) {
    auto url = parse_web_url(base);
    if (!url) return fail("Gateway Base URL 格式不正确。");
    const std::string host = url->host ? *url->host : std::string();
    const bool allowed = url->scheme == "https" ||
                         (url->scheme == "http" && (ascii_lower(host) == "localhost" || host == "127.0.0.1"));
    if (!allowed) return fail("Claude Desktop 直连要求使用 HTTPS；只有 localhost/127.0.0.1 可以使用 HTTP。");
    if (ascii_lower(host) == ascii_lower(settings().desktop.deepseek_api_host) &&
        strip_trailing_slashes(url->path).empty()) {
      url->path = "/anthropic";
      base = strip_trailing_slashes(url->serialize());
    }
  }

  auto models = desktop_inference_models(provider, route_mode);
  if (!models) return fail(models.error());

  std::string gateway_url, key, scheme;
  if (route_mode) {
    gateway_url = local_gateway_url();
    key = local_gateway_token(provider);
    scheme = "bearer";
  } else {
    gateway_url = base;
    key = credential;
    std::string s = ascii_lower(trim(text_or_empty(provider.auth_scheme)));
    if (s.empty() || s == "bearer") scheme = "bearer";
    else if (s == "x-api-key") scheme = "x-api-key";
    else return fail("Gateway 鉴权方式只支持 bearer 或 x-api-key。");
  }

  json entry = {
      {"coworkEgressAllowedHosts", json::array({"*"})},
      {"disableDeploymentModeChooser", true},
      {"inferenceProvider", "gateway"},
      {"inferenceGatewayBaseUrl", gateway_url},
      {"inferenceGatewayAuthScheme", scheme},
      {"inferenceGatewayApiKey", key},
      {"inferenceModels", *models},
  };

  std::string origin = strip_trailing_slashes(trim(text_or_empty(provider.artifact_preview_iframe_origin)));
  if (!origin.empty()) {
    auto url = parse_web_url(origin);
    if (!url) return fail("Artifact preview iframe origin 格式不正确。");
    if (url->scheme != "https" || !url->host || url->host->empty()) {
      return fail("Artifact preview iframe origin 必须是 HTTPS 来源。");
    }
    entry["artifactPreviewIframeOrigin"] = origin;
  }
  return entry;
}

Status set_deployment_mode(const fs::path& path, const std::string& mode) {
  json object = read_json_object_file(path);
  object["deploymentMode"] = mode;
  return write_json_file(path, object);
}

Result<std::string> write_desktop_config(const DesktopConfigPaths& paths, const json& entry) {
  std::vector<FileSnapshot> saved;
  for (const fs::path& file : {paths.official, paths.third_party, paths.entry, paths.index}) {
    auto snap = snapshot_file(file);
    if (!snap) return fail(snap.error());
    saved.push_back(std::move(*snap));
  }

  auto steps = [&]() -> Status {
    if (auto s = set_deployment_mode(paths.official, "3p"); !s) return s;
    if (auto s = set_deployment_mode(paths.third_party, "3p"); !s) return s;
    // The entry holds the provider's key (or the gateway token).
    if (auto s = write_json_file(paths.entry, entry, FileMode::secret); !s) return s;
    json index = read_json_object_file(paths.index);
    json entries = index.contains("entries") && index["entries"].is_array() ? index["entries"] : json::array();
    json kept = json::array();
    for (const auto& e : entries) {
      if (e.is_object() && e.contains("id") && e["id"].is_string() && e["id"] == kDesktopProfileId) continue;
      kept.push_back(e);
    }
    kept.push_back(json{{"id", kDesktopProfileId}, {"name", "Corvane"}});
    index["entries"] = std::move(kept);
    index["appliedId"] = kDesktopProfileId;
    return write_json_file(paths.index, index);
  };

  if (auto done = steps(); !done) {
    for (const FileSnapshot& snap : saved) (void)restore_file(snap);  // best effort: the first error is the answer
    return fail(done.error());
  }
  return path_utf8(paths.entry);
}

Result<std::string> apply_desktop_settings(const Provider& provider, bool route_mode) {
  auto entry = build_desktop_gateway_settings(provider, route_mode);
  if (!entry) return fail(entry.error());
  return write_desktop_config(desktop_config_paths(), *entry);
}

bool desktop_uses_local_route(const DesktopConfigPaths& paths, const fs::path& route_provider) {
  std::error_code ec;
  if (!fs::is_regular_file(route_provider, ec)) return false;
  json third = read_json_object_file(paths.third_party);
  if (!(third.contains("deploymentMode") && third["deploymentMode"] == json("3p"))) return false;
  json index = read_json_object_file(paths.index);
  if (!(index.contains("appliedId") && index["appliedId"] == json(kDesktopProfileId))) return false;
  json entry = read_json_object_file(paths.entry);
  return entry.contains("inferenceGatewayBaseUrl") && entry["inferenceGatewayBaseUrl"] == json(local_gateway_url());
}

Status write_route_provider(const Provider& provider) {
  json stored = provider.raw;
  if (stored.is_object()) {
    if (auto protectd = models::protect_provider_credentials(stored); !protectd) return protectd;
  }
  return write_json_file(route_provider_path(), stored, FileMode::secret);
}

Result<Provider> read_route_provider() {
  const fs::path path = route_provider_path();
  std::error_code ec;
  if (!fs::exists(path, ec)) return fail(kNotApplied);
  json provider = read_json_object_file(path);
  if (!models::reveal_provider_credentials(provider)) return fail(kNotApplied);
  if (!provider.contains("baseUrl") || !provider["baseUrl"].is_string()) return fail(kNotApplied);
  return Provider(provider);
}

}  // namespace corvane
