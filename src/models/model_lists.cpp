#include "models/model_lists.h"

#include <algorithm>

#include "lib/common/json_depth.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "models/provider_http.h"

namespace corvane::models {
using nlohmann::json;

namespace {

void sort_unique(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

json failure(const std::string& message) {
  return json{{"ok", false}, {"models", json::array()}, {"message", message}};
}

}  // namespace

std::vector<std::string> model_list_candidates(const std::string& base) {
  std::vector<std::string> out;
  if (base.ends_with("/models")) {
    out.push_back(base);
  } else if (base.ends_with("/v1")) {
    out.push_back(base + "/models");
  } else {
    out.push_back(base + "/v1/models");
    out.push_back(base + "/models");
  }
  std::string origin = url_origin(base);
  if (!origin.empty()) {
    out.push_back(origin + "/v1/models");
    out.push_back(origin + "/api/models");
  }
  sort_unique(out);
  return out;
}

std::optional<std::string> model_id_of_item(const json& item) {
  if (item.is_string()) return item.get<std::string>();
  if (!item.is_object()) return std::nullopt;
  if (auto it = item.find("id"); it != item.end() && it->is_string()) return it->get<std::string>();
  if (auto it = item.find("name"); it != item.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

std::vector<std::string> collect_model_ids(const json* items) {
  std::vector<std::string> ids;
  if (items == nullptr || !items->is_array()) return ids;
  for (const auto& item : *items)
    if (auto id = model_id_of_item(item)) ids.push_back(std::move(*id));
  return ids;
}

json fetch_provider_models(const Provider& provider) {
  const std::string base = strip_trailing_slashes(trimmed_base_url(provider));
  const std::string credential = stated_credential(provider);
  if (base.empty() || credential.empty()) return failure("请填写 URL 和 Key");

  const auto& s = settings().models;
  auto client = provider_client(s.model_list_user_agent, s.model_list_timeout);
  if (!client) return failure(client.error());
  std::vector<std::string> lines;
  for (const auto& candidate : model_list_candidates(base)) {
    ProviderRequest req;
    req.url = candidate;
    req.body_limit = s.provider_body_limit;
    req.headers = {{"Authorization", "Bearer " + credential},
                   {"x-api-key", credential},
                   {"anthropic-version", "2023-06-01"},
                   {"accept", "application/json"}};
    auto reply = provider_get(**client, req);
    if (!reply) {
      lines.push_back(candidate + "：" + reply.error());
      continue;
    }
    json body = parse_json_guarded(reply->body);
    if (body.is_discarded()) body = json::object();
    const json* items = nullptr;
    if (body.is_object() && body.contains("data") && body["data"].is_array())
      items = &body["data"];
    else if (body.is_object() && body.contains("models") && body["models"].is_array())
      items = &body["models"];
    else if (body.is_array())
      items = &body;
    auto ids = collect_model_ids(items);
    sort_unique(ids);
    if (reply->status >= 200 && reply->status <= 299 && !ids.empty()) {
      std::size_t n = ids.size();
      return json{{"ok", true},
                  {"models", ids},
                  {"endpoint", candidate},
                  {"message", "已从接口读取 " + std::to_string(n) + " 个模型"}};
    }
    std::string reason = "接口未返回模型列表";
    if (body.is_object() && body.contains("message") && body["message"].is_string()) {
      reason = body["message"].get<std::string>();
    } else if (body.is_object() && body.contains("error") && body["error"].is_object() &&
               body["error"].contains("message") && body["error"]["message"].is_string()) {
      reason = body["error"]["message"].get<std::string>();
    }
    lines.push_back(candidate + "：" + std::to_string(reply->status) + " " + reason);
  }
  std::string message;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) message += "；";
    message += lines[i];
  }
  return failure(message);
}

}  // namespace corvane::models
