#include "desktop_gateway/gateway_routes.h"

#include "desktop/tier_rules.h"
#include "lib/common/json_depth.h"
#include "lib/common/web_url.h"
#include "desktop_gateway/upstream.h"
#include "lib/common/text.h"

namespace corvane::gateway {
using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "/claude-desktop";

// A header value safe to put on an outgoing request line: no line breaks or other controls.
bool safe_header_value(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool is_local_host(const std::string& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

Status forward_call(Connection& conn, const GatewayRequest& request, const Provider& provider,
                    const ForwardTarget& target, bool count_tokens, const std::optional<std::string>& query,
                    UpstreamPool& pool) {
  if (target.refused) return fail(*target.refused);

  json body = parse_json_guarded(request.body);
  if (body.is_discarded() || !body.is_object()) return write_gateway_error(conn, 400, "请求必须是 JSON 对象");
  auto model = body.find("model");
  if (model == body.end() || !model->is_string() || model->get_ref<const std::string&>().empty()) {
    return write_gateway_error(conn, 400, "缺少模型名称");
  }
  std::string mapped = model_for_requested_name(provider, model->get_ref<const std::string&>());
  if (mapped.empty()) {
    return write_gateway_error(conn, 400, "该档位未配置模型，请在 Corvane 中选择主模型或补充档位映射。");
  }
  *model = mapped;

  // Only a query makes the URL differ from the one worked out with the record.
  const Result<std::string> url = query ? upstream_messages_url(provider, count_tokens, query)
                                        : (count_tokens ? target.count_tokens_url : target.messages_url);
  if (!url) return fail(url.error());

  UpstreamCall call;
  call.url = *url;
  call.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  call.local_host = target.local_host;
  if (target.has_origin) {
    call.pool_key = upstream_pool_key(target.scheme, target.host, target.port,
                                      upstream_proxy_key(target.scheme, call.local_host));
  }

  const std::string* version = request.header("anthropic-version");
  call.headers.reserve(3);
  call.headers.push_back("anthropic-version: " +
                         (version != nullptr && safe_header_value(*version) ? *version : std::string("2023-06-01")));
  call.headers.push_back(target.credential_line);
  if (const std::string* beta = request.header("anthropic-beta"); beta != nullptr && safe_header_value(*beta)) {
    call.headers.push_back("anthropic-beta: " + *beta);
  }
  return forward_upstream(conn, call, pool);
}

}  // namespace

ForwardTarget forward_target(const Provider& provider) {
  ForwardTarget target;
  if (auto valid = validate_gateway_base_url(provider); !valid) target.refused = valid.error();
  target.messages_url = upstream_messages_url(provider, false, std::nullopt);
  target.count_tokens_url = upstream_messages_url(provider, true, std::nullopt);
  if (target.messages_url) {
    // Scheme, host and port are those of the base URL, whatever path or query a call adds.
    auto parsed = parse_web_url(*target.messages_url);
    target.local_host = parsed && parsed->host && is_local_host(*parsed->host);
    if (parsed) {
      target.has_origin = true;
      target.scheme = parsed->scheme;
      target.host = parsed->host.value_or(std::string());
      target.port = std::to_string(parsed->port.value_or(parsed->scheme == "https" ? 443 : 80));
    }
  }
  const std::string credential = desktop_credential(provider);
  target.credential_line =
      provider.auth_scheme == "x-api-key" ? "x-api-key: " + credential : "authorization: Bearer " + credential;
  return target;
}

json model_entry(const json& entry) {
  json label = entry.contains("labelOverride") ? entry["labelOverride"] : json(nullptr);
  json id = entry.contains("name") ? entry["name"] : json("claude-sonnet-4-6");
  return json{{"created_at", "2024-01-01T00:00:00Z"}, {"display_name", label}, {"id", id}, {"type", "model"}};
}

Result<json> gateway_model_list(const Provider& provider) {
  auto entries = desktop_inference_models(provider, true);
  if (!entries) return fail(entries.error());
  json data = json::array();
  for (const auto& entry : *entries) data.push_back(model_entry(entry));
  return json{{"data", std::move(data)}, {"has_more", false}};
}

Result<std::string> upstream_messages_url(const Provider& provider, bool count_tokens,
                                          const std::optional<std::string>& query) {
  auto url = parse_web_url(trimmed_base_url(provider));
  if (!url) return fail(url.error());
  std::string path = strip_trailing_slashes(url->path);
  if (path.ends_with("/messages")) {
  } else if (path.ends_with("/v1")) {
    path += "/messages";
  } else {
    path += "/v1/messages";
  }
  if (count_tokens) path += "/count_tokens";
  url->path = path;
  // The incoming query goes through the query encoder, so it can never end the request
  // line or add a header upstream.
  url->query = query ? std::optional<std::string>(encode_query(*query)) : std::nullopt;
  url->fragment.reset();
  return url->serialize();
}

Status route_gateway_request(Connection& conn, const GatewayRequest& request, const Provider& provider,
                             const ForwardTarget& forward, UpstreamPool& pool) {
  std::string_view target = request.target;
  std::optional<std::string> query;
  std::string_view path = target;
  if (auto q = target.find('?'); q != std::string_view::npos) {
    path = target.substr(0, q);
    query = std::string(target.substr(q + 1));
  }
  if (!path.starts_with(kPrefix)) return write_gateway_error(conn, 404, "接口不存在");
  std::string_view rest = path.substr(kPrefix.size());
  const std::string& method = request.method;

  if (method == "GET" && (rest == "/models" || rest == "/v1/models")) {
    auto list = gateway_model_list(provider);
    if (!list) return fail(list.error());
    return write_json_response(conn, 200, *list);
  }
  if (method == "GET" && rest.starts_with("/v1/models/")) {
    std::string_view id = rest.substr(std::string_view("/v1/models/").size());
    auto list = gateway_model_list(provider);
    if (!list) return fail(list.error());
    for (const auto& object : (*list)["data"]) {
      if (object["id"].is_string() && object["id"].get_ref<const std::string&>() == id) {
        return write_json_response(conn, 200, object);
      }
    }
    return write_gateway_error(conn, 404, "模型不存在");
  }
  const bool messages = rest == "/v1/messages";
  const bool count = rest == "/v1/messages/count_tokens";
  if (messages || count) {
    if (method != "POST") return write_gateway_error(conn, 405, "请使用 POST");
    return forward_call(conn, request, provider, forward, count, query, pool);
  }
  return write_gateway_error(conn, 404, "接口不存在");
}

}  // namespace corvane::gateway
