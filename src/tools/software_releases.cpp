#include "tools/software_releases.h"

#include <set>

#include "lib/common/http_client.h"
#include "lib/common/network_failure.h"
#include "lib/common/json_depth.h"
#include "lib/common/settings.h"
#include "tools/release_http.h"
#include "lib/common/url.h"

namespace corvane::tools {
using nlohmann::json;
using nlohmann::ordered_json;

std::string release_list_url() {
  return update_base_url() + settings().tools.release_list_path + "?variants=1&corvaneVersion=" +
         percent_encode(CORVANE_VERSION);
}

Result<std::vector<SoftwareRelease>> read_release_list_body(const std::string& body) {
  const json doc = parse_json_guarded(body);
  if (doc.is_discarded()) return fail("更新服务返回了无效清单");
  const auto ok = doc.is_object() ? doc.find("ok") : doc.end();
  if (!doc.is_object() || ok == doc.end() || !ok->is_boolean() || !ok->get<bool>()) {
    return fail("更新服务未返回有效结果");
  }
  const auto releases = doc.find("releases");
  if (releases == doc.end() || !releases->is_array()) return fail("软件清单格式无效");
  std::vector<SoftwareRelease> read;
  for (const auto& entry : *releases) {
    auto r = read_software_release(entry);
    if (!r) return fail("软件清单格式无效");
    read.push_back(std::move(*r));
  }
  std::vector<SoftwareRelease> kept;
  std::set<std::string> keys;
  for (auto& r : read) {
    if (r.id == "codex" || r.id == "claude" || r.id == "claude-desktop-code") continue;
    if (auto valid = validate_software_release(r); !valid) return fail(valid.error());
    if (!keys.insert(release_uniqueness_key(r)).second) return fail("软件清单存在重复版本");
    kept.push_back(std::move(r));
  }
  return kept;
}

Result<ReleaseList> fetch_software_releases() {
  auto client = http_client();
  if (!client) return fail(client.error());
  const auto& s = settings().tools;

  HttpRequest request;
  request.url = release_list_url();
  request.headers.push_back({"Cache-Control", "no-cache"});
  request.timeout = std::chrono::seconds(s.release_list_timeout_seconds);

  // Error statuses end the call before any of the body is read.
  auto got = get_bounded(**client, request, s.release_body_limit, [](int status) { return status < 400 || status > 599; });
  if (auto* err = std::get_if<BoundedError>(&got)) {
    if (err->after_head) return fail(err->text);
    return fail("更新服务连接失败：" + err->text);
  }
  const auto& response = std::get<BoundedResponse>(got);
  const int status = response.head.status;
  if (status == 404) return ReleaseList{};
  if (status >= 400 && status <= 599) {
    return fail("更新服务返回错误：" + http_status_failure_text(status, response.head.url.empty() ? request.url : response.head.url));
  }
  if (response.over_limit) return fail("软件清单过大");
  auto list = read_release_list_body(response.body);
  if (!list) return fail(list.error());
  return ReleaseList{std::move(list.value())};
}

Result<ordered_json> list_software_releases() {
  auto fetched = fetch_software_releases();
  if (!fetched) return fail(fetched.error());
  if (!fetched.value()) return fail("服务端暂未开通软件更新模块");
  ordered_json out;
  out["ok"] = true;
  out["releases"] = ordered_json::array();
  for (const auto& r : *fetched.value()) out["releases"].push_back(to_json(r));
  return out;
}

}  // namespace corvane::tools
