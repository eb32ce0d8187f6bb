#include "tools/release_lookup.h"

#include "lib/common/download.h"
#include "lib/common/http_client.h"
#include "lib/common/json_depth.h"
#include "lib/common/settings.h"
#include "tools/release_http.h"
#include "lib/common/url.h"
#include "tools/software_releases.h"
#include "tools/versions.h"

namespace corvane::tools {
using nlohmann::json;

namespace {
constexpr const char* kReleaseGone = "发布版本已变更或已下架，请重新检查更新";

bool at_least(const std::string& have, const std::string& want) {
  const auto o = compare_versions(have, want);
  return o && *o != Order::Less;
}
}  // namespace

Result<std::optional<SoftwareRelease>> find_software_release(const std::string& id,
                                                             const std::optional<std::string>& wanted) {
  auto fetched = fetch_software_releases();
  if (!fetched) {
    if (wanted) return fail(fetched.error());
    return std::optional<SoftwareRelease>{};
  }
  if (!fetched.value()) {
    if (wanted) return fail(kReleaseGone);
    return std::optional<SoftwareRelease>{};
  }
  std::optional<SoftwareRelease> best;
  for (const auto& r : *fetched.value()) {
    if (r.id != id) continue;
    if (wanted) {
      if (r.version == *wanted) return std::optional<SoftwareRelease>{r};
      continue;
    }
    // The later entry wins unless the best so far is strictly higher.
    if (!best || compare_versions(best->version, r.version) != Order::Greater) best = r;
  }
  if (wanted) return fail(kReleaseGone);
  return best;
}

Result<SoftwareRelease> fetch_component_release(const std::string& version) {
  auto client = http_client();
  if (!client) return fail(client.error());
  const auto& s = settings().tools;

  HttpRequest request;
  request.url = update_base_url() + s.release_list_path + "/claude-desktop-code?version=" + percent_encode(version);
  request.headers.push_back({"Cache-Control", "no-cache"});
  request.timeout = std::chrono::seconds(s.component_timeout_seconds);

  auto got = get_bounded(**client, request, s.release_body_limit);
  if (auto* err = std::get_if<BoundedError>(&got)) {
    if (err->after_head) return fail(err->text);
    return fail("组件更新服务连接失败：" + err->text);
  }
  const auto& response = std::get<BoundedResponse>(got);
  if (response.over_limit) return fail("组件清单过大");
  if (!response.head.success()) {
    return fail("后台尚未发布 Desktop 所需的 Code " + version + " 组件，或更新服务不可用（HTTP " +
                http_status_text(response.head.status) + "）。请在后台软件更新中配置对应版本的 COS 地址。");
  }
  const json doc = parse_json_guarded(response.body);
  if (doc.is_discarded()) return fail("组件更新服务返回了无效清单");
  const auto ok = doc.is_object() ? doc.find("ok") : doc.end();
  if (!doc.is_object() || ok == doc.end() || !ok->is_boolean() || !ok->get<bool>()) {
    return fail("组件更新服务未返回有效结果");
  }
  const auto entry = doc.find("release");
  if (entry == doc.end()) return fail("组件清单格式无效");
  auto release = read_software_release(*entry);
  if (!release) return fail("组件清单格式无效");
  if (auto valid = validate_software_release(*release); !valid) return fail(valid.error());
  if (release->id != "claude-desktop-code" || release->version != version) {
    return fail("后台组件与 Desktop 要求的 Code " + version + " 不匹配，未下载或替换。");
  }
  return std::move(*release);
}

std::string release_cache_name(const SoftwareRelease& release) {
  return release.id + "-" + release.sha256 + std::string(release_package_suffix(release.id).value_or(""));
}

Result<std::filesystem::path> download_release_package(const SoftwareRelease& release) {
  if (auto valid = validate_software_release(release); !valid) return fail(valid.error());
  const auto target = download_cache_path(release_cache_name(release));
  auto client = http_client();
  if (!client) return fail(client.error());
  auto done = download_verified(**client, release.download_url, target, release.sha256);
  if (!done) return fail(done.error());
  return target;
}

std::optional<OperationResult> up_to_date_result(const SoftwareRelease& release, const ToolStatus& status) {
  if (!status.installed || !at_least(status.version, release.version)) return std::nullopt;
  OperationResult out;
  out.ok = true;
  out.message = "当前已安装 " + status.version + "，无需更新。";
  out.detected = status;
  return out;
}

OperationResult verify_release_installed(OperationResult result, const std::optional<SoftwareRelease>& release) {
  if (!release || !result.ok) return result;
  const std::string current = result.detected ? result.detected->version : std::string();
  if (result.detected && result.detected->installed && at_least(current, release->version)) return result;
  result.ok = false;
  result.message = "安装程序已结束，但尚未检测到目标版本 " + release->version + "（当前：" + current +
                   "）。请关闭软件后重试，或检查是否存在另一份旧安装。";
  return result;
}

}  // namespace corvane::tools
