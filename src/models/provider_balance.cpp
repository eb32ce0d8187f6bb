#include "models/provider_balance.h"

#include <cmath>
#include <string>

#include "lib/common/json_depth.h"
#include "lib/common/json_fields.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/common/url.h"
#include "models/provider_http.h"

namespace corvane::models {
using nlohmann::json;

namespace {

json number_or_null(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

const json* error_message(const json& reply) {
  const json& err = json_field(reply, "error");
  const json& msg = json_field(err, "message");
  return msg.is_string() ? &msg : nullptr;
}

}  // namespace

const json* pick_cny_balance(const json& entries) {
  if (!entries.is_array()) return nullptr;
  for (const auto& e : entries) {
    const json& c = json_field(e, "currency");
    if (c.is_string() && ascii_lower(c.get<std::string>()) == "cny") return &e;
  }
  return nullptr;
}

std::optional<double> numeric_field(const json& object, std::string_view key) {
  // The shared reading of a number (independent of the process locale, which the desktop
  // toolkit may set to one with a decimal comma).
  return has_numeric_field(object, {key});
}

Result<json> balance_http_get(const HttpClient& client, const std::string& token, const std::string& url) {
  const auto& s = settings().models;
  ProviderRequest req;
  req.url = url;
  req.body_limit = s.provider_body_limit;
  req.headers = {{"Authorization", "Bearer " + token}, {"x-api-key", token}, {"accept", "application/json"}};
  auto reply = provider_get(client, req);
  if (!reply) return fail(reply.error());
  json body = parse_json_guarded(reply->body);
  if (body.is_discarded()) return fail("HTTP " + std::to_string(reply->status) + " 返回内容不是 JSON");
  if (reply->status >= 200 && reply->status <= 299) {
    if (const json* m = error_message(body)) return fail(m->get<std::string>());
    return body;
  }
  std::string detail = "余额接口请求失败";
  if (const json* m = error_message(body))
    detail = m->get<std::string>();
  else if (json_field(body, "message").is_string())
    detail = json_field(body, "message").get<std::string>();
  return fail("HTTP " + std::to_string(reply->status) + " · " + detail);
}

json fetch_balance_for_provider(const Provider& provider) {
  const auto& s = settings().models;
  const std::string base = strip_trailing_slashes(trimmed_base_url(provider));
  const std::string token = trim(stated_credential(provider));

  if (base.empty() || token.empty()) return json{{"ok", false}, {"message", "请先配置中转站 URL 和 API Key"}};
  const auto url = parse_url(base, {.any_scheme = true});
  if (!url || (url->scheme != "http" && url->scheme != "https"))
    return json{{"ok", false}, {"message", "中转站 URL 格式不正确"}};
  if (url->host.empty()) return json{{"ok", false}, {"message", "中转站 URL 缺少域名"}};
  std::string origin = url_origin(base);
  std::string wallet = origin + "/wallet";

  auto client = provider_client(s.balance_user_agent, s.balance_timeout);
  if (!client) return json{{"ok", false}, {"message", client.error()}, {"rechargeUrl", wallet}};

  if (url->host != s.deepseek_api_host) {
    return json{{"ok", false},
                {"display", "暂不可查询"},
                {"message", "中转站余额无法通过 API Key 查询，请前往站点钱包页面查看"},
                {"providerType", "relay"},
                {"rechargeUrl", wallet}};
  }
  auto deepseek = [&](std::string message) {
    return json{{"ok", false}, {"message", std::move(message)}, {"providerType", "deepseek"},
                {"rechargeUrl", s.deepseek_balance_page}};
  };
  auto reply = balance_http_get(**client, token, origin + "/user/balance");
  if (!reply) return deepseek("DeepSeek 余额读取失败：" + reply.error());
  const json& infos = json_field(*reply, "balance_infos");
  if (!infos.is_array() || infos.empty()) return deepseek("DeepSeek 余额接口未返回账户余额");
  const json* chosen = pick_cny_balance(infos);
  if (chosen == nullptr) chosen = &infos.front();
  auto total = numeric_field(*chosen, "total_balance");
  if (!total) return deepseek("DeepSeek 返回的余额格式无法识别");
  const json& available = json_field(*reply, "is_available");
  const json& currency = json_field(*chosen, "currency");
  return json{{"ok", true},
              {"available", available.is_boolean() ? available : json(nullptr)},
              {"balance", number_or_null(total)},
              {"currency", currency.is_string() ? currency.get<std::string>() : std::string("CNY")},
              {"granted", number_or_null(numeric_field(*chosen, "granted_balance"))},
              {"toppedUp", number_or_null(numeric_field(*chosen, "topped_up_balance"))},
              {"unlimited", false},
              {"providerType", "deepseek"},
              {"rechargeUrl", s.deepseek_balance_page}};
}

}  // namespace corvane::models
