#include <algorithm>
#include <variant>

#include "context/app_config.h"

#include "lib/common/http_client.h"
#include "lib/common/network_failure.h"
#include "lib/common/json_depth.h"
#include "lib/common/settings.h"
#include "tools/installed_copy.h"
#include "tools/release_http.h"
#include "tools/self_update.h"
#include "tools/software_releases.h"
#include "tools/versions.h"

namespace corvane::tools {
using nlohmann::json;

namespace {

Result<json> read_legacy_manifest() {
  auto client = http_client();
  if (!client) return fail(client.error());
  const auto& s = settings().tools;
  HttpRequest request;
  request.url = legacy_manifest_url();
  request.timeout = std::chrono::seconds(s.legacy_manifest_timeout_seconds);

  auto got = get_bounded(**client, request, s.release_body_limit, [](int status) { return status < 400 || status > 599; });
  if (auto* err = std::get_if<BoundedError>(&got)) return fail(err->text);
  const auto& response = std::get<BoundedResponse>(got);
  const int status = response.head.status;
  if (status >= 400 && status <= 599) {
    return fail(http_status_failure_text(status, response.head.url.empty() ? request.url : response.head.url));
  }
  if (response.over_limit) return fail("更新清单过大");
  auto doc = parse_json_checked(response.body);
  if (!doc) {
    // The parser's words (English, with line and column) are for the log, not the page.
    const std::string& url = response.head.url.empty() ? request.url : response.head.url;
    report_network_failure("GET", url, "the update manifest does not decode: " + doc.error());
    return fail("更新服务返回了无效清单：" + network_failure_text(kUndecodableBodyReason, url));
  }
  if (!doc->is_object()) return fail("更新清单格式错误");
  return std::move(*doc);
}

}  // namespace

std::string legacy_manifest_url() { return update_base_url() + "/downloads/" + settings().tools.legacy_manifest_name; }

std::string running_version(const AppHandle& app) {
  if (app.context && !app.context->version.empty()) return app.context->version;
  return CORVANE_VERSION;
}

Result<json> check_self_update(const std::string& running) {
  auto fetched = fetch_software_releases();
  if (!fetched) return fail(fetched.error());

  json manifest = json::object();
  if (fetched.value()) {
    const auto& list = *fetched.value();
    const auto it = std::find_if(list.begin(), list.end(), [](const SoftwareRelease& r) { return r.id == "corvane"; });
    if (it != list.end()) {
      manifest["version"] = it->version;
      manifest["url"] = it->download_url;
      manifest["sha256"] = it->sha256;
      manifest["notes"] = it->notes;
    } else {
      manifest["version"] = running;
    }
  } else {
    auto legacy = read_legacy_manifest();
    if (!legacy) return fail(legacy.error());
    manifest = std::move(legacy.value());
  }

  const auto v = manifest.find("version");
  const std::string offered = v != manifest.end() && v->is_string() ? v->get<std::string>() : std::string();
  const auto order = compare_versions(offered, running);
  if (!order) return fail("更新版本号无效");

  const bool up_to_date = *order != Order::Greater;
  manifest["currentVersion"] = running;
  manifest["upToDate"] = up_to_date;
  manifest["updateMode"] = settings().tools.update_mode;
  if (up_to_date) {
    manifest["version"] = running;
    manifest["notes"] = "当前已经是最新版本 v" + running;
  } else if (auto notice = running_copy_notice()) {
    // Said before the download: the update will not replace this copy.
    manifest["otherCopyNotice"] = *notice;
  }
  json out;
  out["manifest"] = std::move(manifest);
  out["ok"] = true;
  return out;
}

}  // namespace corvane::tools
