#include "models/provider.h"

#include "lib/common/json_fields.h"
#include "lib/common/text.h"

namespace corvane {

namespace {

std::optional<std::string> text_of(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json& value = json_field(object, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

const nlohmann::json& Provider::field(std::string_view key) const { return json_field(raw, key); }

std::optional<std::string> Provider::text_field(std::string_view key) const { return text_of(raw, key); }

Provider::Provider(const nlohmann::json& value) {
  Provider& p = *this;
  p.raw = value;
  p.id = text_of(value, "id");
  p.name = text_of(value, "name");
  p.base_url = text_of(value, "baseUrl");
  p.auth_token = text_of(value, "authToken");
  p.api_key = text_of(value, "apiKey");
  p.auth_scheme = text_of(value, "authScheme");
  p.protocol = text_of(value, "protocol");
  p.model = text_of(value, "model");
  p.default_sonnet = text_of(value, "defaultSonnet");
  p.default_opus = text_of(value, "defaultOpus");
  p.default_fable = text_of(value, "defaultFable");
  p.default_haiku = text_of(value, "defaultHaiku");
  p.artifact_preview_iframe_origin = text_of(value, "artifactPreviewIframeOrigin");
  p.enable_1m_context = true_field(value, "enable1mContext");
}

std::string trimmed_base_url(const Provider& provider) { return trim(text_or_empty(provider.base_url)); }

std::string desktop_credential(const Provider& provider) {
  std::string token = trim(text_or_empty(provider.auth_token));
  if (!token.empty()) return token;
  return trim(text_or_empty(provider.api_key));
}

std::string stated_credential(const Provider& provider) {
  if (provider.auth_token) return *provider.auth_token;
  return text_or_empty(provider.api_key);
}

std::string settings_credential(const Provider& provider) {
  if (provider.auth_token && !provider.auth_token->empty()) return *provider.auth_token;
  return text_or_empty(provider.api_key);
}

}  // namespace corvane
