#include "mcp/endpoints.h"

#include <set>

#include "lib/common/http_client.h"
#include "lib/common/json_depth.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "mcp/claude_json.h"

namespace corvane::mcp {
using nlohmann::json;

namespace {

constexpr std::string_view kBadKey = "请输入有效的 API 令牌";
constexpr std::size_t kModelsBodyLimit = 2 * 1024 * 1024;
constexpr std::size_t kMaxModels = 5000;

bool is_local_host(const std::optional<std::string>& host) {
  return host && (*host == "localhost" || *host == "127.0.0.1" || *host == "[::1]");
}

bool blank(std::string_view text) { return trim(text).empty(); }

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const json* env_member(const json& entry, std::string_view key) {
  const json* env = member(entry, "env");
  return env ? member(*env, key) : nullptr;
}

std::string without_trailing_slashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool valid_api_key(std::string_view key) { return !blank(key) && key.size() <= 4096 && !has_control_character(key); }

Result<WebUrl> validate_relay_base_url(std::string_view text) {
  auto url = parse_web_url(trim(text));
  if (!url || !url->host) return fail("请输入有效的中转地址");
  if (url->scheme != "https" || !url->username.empty() || !url->password.empty() || url->query || url->fragment ||
      (url->path != "/v1" && url->path != "/v1/")) {
    return fail("中转地址必须使用 HTTPS 并以 /v1 结尾");
  }
  return url;
}

Result<WebUrl> validate_image_base_url(std::string_view text) {
  auto url = parse_web_url(trim(text));
  if (!url || !url->host) return fail("请输入有效的生图 API 地址");
  const bool scheme_ok = url->scheme == "https" || (url->scheme == "http" && is_local_host(url->host));
  if (!scheme_ok || !url->username.empty() || !url->password.empty() || url->query || url->fragment) {
    return fail("请填写 HTTPS API 根地址（本机代理可用 HTTP），不要包含账号密码、查询参数或片段");
  }
  if (without_trailing_slashes(url->path).empty() && url->path.find_first_not_of('/') == std::string::npos) {
    url->path = "/v1";
  }
  return url;
}

std::tuple<std::string, std::string, int> url_origin(const WebUrl& url) {
  const int fallback = url.scheme == "https" ? 443 : url.scheme == "http" ? 80 : -1;
  return {url.scheme, url.host.value_or(""), url.port.value_or(fallback)};
}

std::pair<std::string, json> find_image_entry(const json& document) {
  const json* servers = member(document, "mcpServers");
  if (servers) {
    if (const json* image = member(*servers, "corvane-image"); image && image->is_object()) return {"corvane-image", *image};
    if (const json* legacy = member(*servers, "gpt-image")) return {"gpt-image", *legacy};
  }
  return {"gpt-image", json(nullptr)};
}

Result<std::string> resolve_video_api_key(const json& document, const std::optional<std::string>& api_key,
                                          const WebUrl& requested) {
  std::string candidate;
  if (api_key && !blank(*api_key)) {
    candidate = trim(*api_key);
  } else {
    const json* servers = member(document, "mcpServers");
    const json* entry = servers ? member(*servers, "corvane-video") : nullptr;
    const json* key = entry ? env_member(*entry, "CORVANE_VIDEO_API_KEY") : nullptr;
    if (!key || !key->is_string() || blank(key->get_ref<const std::string&>())) return fail(std::string(kBadKey));
    const json* base = env_member(*entry, "CORVANE_VIDEO_BASE_URL");
    auto stored = base && base->is_string() ? validate_relay_base_url(base->get<std::string>()) : Result<WebUrl>(Error{""});
    if (!stored || url_origin(*stored) != url_origin(requested)) return fail("中转站已更换，请重新输入该站点的 API 令牌");
    candidate = key->get<std::string>();
  }
  if (!valid_api_key(candidate)) return fail(std::string(kBadKey));
  return candidate;
}

Result<std::string> resolve_image_api_key(const json& document, const std::optional<std::string>& api_key,
                                          const WebUrl& requested) {
  std::string candidate;
  if (api_key && !blank(*api_key)) {
    candidate = *api_key;
  } else {
    const auto [id, entry] = find_image_entry(document);
    const json* key = env_member(entry, "OPENAI_API_KEY");
    if (!key || !key->is_string()) return fail(std::string(kBadKey));
    const json* base = env_member(entry, "OPENAI_BASE_URL");
    const std::string stored_text = base && base->is_string() && !blank(base->get_ref<const std::string&>())
                                        ? trim(base->get<std::string>())
                                        : settings().mcp.openai_api_root;
    auto stored = validate_image_base_url(stored_text);
    if (!stored) return fail(stored.error());
    if (url_origin(*stored) != url_origin(requested)) return fail("生图服务商已更换，请重新输入该站点的 API 令牌");
    candidate = key->get<std::string>();
  }
  candidate = trim(candidate);
  if (!valid_api_key(candidate)) return fail(std::string(kBadKey));
  return candidate;
}

namespace {

template <class Validate, class Resolve>
Result<ModelQuery> prepare_query(const std::filesystem::path& config, std::string_view base_url,
                                 const std::optional<std::string>& api_key, std::string_view revision,
                                 Validate validate, Resolve resolve, std::string_view models_path_of_root) {
  auto url = validate(base_url);
  if (!url) return fail(url.error());
  auto read = read_claude_json(config);
  if (!read) return fail(read.error());
  if (read->revision != revision) return fail("Claude Code 配置已变化，请重新读取后查询");
  auto key = resolve(read->document, api_key, *url);
  if (!key) return fail(key.error());
  WebUrl target = *url;
  target.path = models_path_of_root.empty() ? without_trailing_slashes(url->path) + "/models"
                                            : std::string(models_path_of_root);
  return ModelQuery{target.serialize(), *key};
}

Result<json> models_result(const Result<ModelQuery>& query) {
  if (!query) return fail(query.error());
  auto ids = query_models(*query);
  if (!ids) return fail(ids.error());
  return json{{"models", *ids}};
}

}  // namespace

Result<ModelQuery> query_relay_models(const std::filesystem::path& config, std::string_view base_url,
                                      const std::optional<std::string>& api_key, std::string_view revision) {
  return prepare_query(config, base_url, api_key, revision, validate_relay_base_url, resolve_video_api_key, "/v1/models");
}

Result<ModelQuery> query_image_api_models(const std::filesystem::path& config, std::string_view base_url,
                                          const std::optional<std::string>& api_key, std::string_view revision) {
  return prepare_query(config, base_url, api_key, revision, validate_image_base_url, resolve_image_api_key, "");
}

Result<std::vector<std::string>> query_models(const ModelQuery& query) {
  HttpClientOptions options = shared_client_options();
  options.user_agent.clear();
  options.follow_redirects = false;
  options.request_timeout = settings().mcp.model_query_timeout;
  options.connect_timeout = settings().mcp.model_query_timeout;
  options.max_idle_per_host = 0;
  auto client = HttpClient::create(options);
  if (!client) return fail("模型查询初始化失败");

  HttpRequest request;
  request.url = query.url;
  request.headers.push_back({"Authorization", "Bearer " + query.key});
  std::string body;
  bool got_head = false;
  bool too_large = false;
  int status = 0;
  auto streamed = (*client)->send_streaming(
      request,
      [&](const HttpResponseHead& head) {
        got_head = true;
        status = head.status;
        return head.success();
      },
      [&](std::string_view piece) {
        body.append(piece);
        if (body.size() > kModelsBodyLimit) {
          too_large = true;
          return false;
        }
        return true;
      });
  if (!got_head) return fail("无法查询模型，请检查地址和网络");
  if (status < 200 || status > 299) return fail("模型查询返回 HTTP " + std::to_string(status) + "，请检查地址、令牌和权限");
  if (too_large) return fail("模型列表过大");
  if (!streamed) return fail("模型列表读取失败");

  json value = parse_json_guarded(body);
  if (value.is_discarded()) return fail("模型接口未返回有效 JSON");
  const json* data = member(value, "data");
  if (!data || !data->is_array()) return fail("模型接口缺少 data 列表");
  std::set<std::string> ids;
  for (const auto& element : *data) {
    const json* id = member(element, "id");
    if (!id || !id->is_string()) continue;
    const std::string text = trim(id->get<std::string>());
    if (text.empty() || text.size() > 100 || text.find(',') != std::string::npos || has_control_character(text)) continue;
    ids.insert(text);
    if (ids.size() > kMaxModels) return fail("模型列表过大，请检查中转地址");
  }
  return std::vector<std::string>(ids.begin(), ids.end());
}

Result<json> query_video_models_work(std::string_view base_url, const std::optional<std::string>& api_key,
                                     std::string_view revision) {
  auto config = claude_json_path();
  if (!config) return fail(config.error());
  return models_result(query_relay_models(*config, base_url, api_key, revision));
}

Result<json> query_image_models_work(std::string_view base_url, const std::optional<std::string>& api_key,
                                     std::string_view revision) {
  auto config = claude_json_path();
  if (!config) return fail(config.error());
  return models_result(query_image_api_models(*config, base_url, api_key, revision));
}

}  // namespace corvane::mcp
