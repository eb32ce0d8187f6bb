#include "desktop/desktop_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>

#include "desktop/tier_rules.h"
#include "desktop/web_url.h"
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

std::mutex g_fault_mutex;
std::optional<DesktopWriteFault> g_fault;

fs::path local_app_data() {
  auto value = platform::env("LOCALAPPDATA");
  return value ? fs::path(*value) : fs::path();
}

Status write_json(const fs::path& path, const json& value) {
  {
    std::lock_guard lock(g_fault_mutex);
    if (g_fault && g_fault->path == path) return fail(g_fault->text);
  }
  return write_json_file(path, value);
}

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The file's bytes; none when it does not exist; the system's text for any other failure.
Result<std::optional<std::string>> snapshot_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(io_error_text(errno));
  }
  std::string bytes;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(io_error_text(e));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
}

void restore_file(const fs::path& path, const std::optional<std::string>& bytes) {
  std::error_code ec;
  if (bytes) {
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  } else if (fs::is_regular_file(path, ec)) {
    fs::remove(path, ec);
  }
}

}  // namespace

void set_desktop_write_fault(std::optional<DesktopWriteFault> fault) {
  std::lock_guard lock(g_fault_mutex);
  g_fault = std::move(fault);
}

DesktopConfigPaths desktop_config_paths() {
  fs::path base = local_app_data();
  DesktopConfigPaths p;
  p.official = base / "Claude" / "claude_desktop_config.json";
  p.third_party = base / "Claude-3p" / "claude_desktop_config.json";
  p.entry = base / "Claude-3p" / "configLibrary" / (std::string(kDesktopProfileId) + ".json");
  p.index = base / "Claude-3p" / "configLibrary" / "_meta.json";
  return p;
}

fs::path route_provider_path() { return local_app_data() / "Corvane" / "claude-desktop-route-provider.json"; }

std::string local_gateway_url() {
  return "http://127.0.0.1:" + std::to_string(settings().desktop.gateway_port) + "/claude-desktop";
}

json read_json_object_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return json::object();
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return json::object();
  json value = json::parse(ss.str(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return json::object();
  return value;
}

Result<json> build_desktop_gateway_settings(const json& provider, bool route_mode) {
  std::string base = strip_trailing_slashes(trim(text_field(provider, "baseUrl")));
  std::string credential = provider_credential(provider);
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
    std::string s = ascii_lower(trim(text_field(provider, "authScheme")));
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

  std::string origin = strip_trailing_slashes(trim(text_field(provider, "artifactPreviewIframeOrigin")));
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
  return write_json(path, object);
}

Result<std::string> write_desktop_config(const DesktopConfigPaths& paths, const json& entry) {
  const fs::path files[4] = {paths.official, paths.third_party, paths.entry, paths.index};
  std::optional<std::string> saved[4];
  for (int i = 0; i < 4; ++i) {
    auto snap = snapshot_file(files[i]);
    if (!snap) return fail(snap.error());
    saved[i] = std::move(snap.value());
  }

  auto steps = [&]() -> Status {
    if (auto s = set_deployment_mode(paths.official, "3p"); !s) return s;
    if (auto s = set_deployment_mode(paths.third_party, "3p"); !s) return s;
    if (auto s = write_json(paths.entry, entry); !s) return s;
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
    return write_json(paths.index, index);
  };

  if (auto done = steps(); !done) {
    for (int i = 0; i < 4; ++i) restore_file(files[i], saved[i]);
    return fail(done.error());
  }
  return paths.entry.string();
}

Result<std::string> apply_desktop_settings(const json& provider, bool route_mode) {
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

Status write_route_provider(const json& provider) {
  json stored = provider;
  if (stored.is_object()) {
    if (auto protectd = models::protect_provider_credentials(stored); !protectd) return protectd;
  }
  return write_json(route_provider_path(), stored);
}

Result<json> read_route_provider() {
  const fs::path path = route_provider_path();
  std::error_code ec;
  if (!fs::exists(path, ec)) return fail(kNotApplied);
  json provider = read_json_object_file(path);
  if (!models::reveal_provider_credentials(provider)) return fail(kNotApplied);
  if (!provider.contains("baseUrl") || !provider["baseUrl"].is_string()) return fail(kNotApplied);
  return provider;
}

}  // namespace corvane
