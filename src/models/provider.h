#pragma once
// A model provider as the page sends it (a `ProviderProfile`): its fields read once where the
// argument enters, the object itself kept so it can be written back unchanged (the route
// provider file, Claude Code's settings). A field that is not a JSON string reads as none.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane {

struct Provider {
  Provider() = default;
  // Reads the fields of the object the page sent (any JSON value; a non-object has none).
  Provider(const nlohmann::json& value);  // NOLINT: implicit, a provider is its JSON object read once
  // Braces read as they do for a JSON value: {{"apiKey", "k"}} is an object.
  Provider(nlohmann::json::initializer_list_t init) : Provider(nlohmann::json(init)) {}  // NOLINT

  nlohmann::json raw;  // as received; any JSON value
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> base_url;
  std::optional<std::string> auth_token;
  std::optional<std::string> api_key;
  std::optional<std::string> auth_scheme;
  std::optional<std::string> protocol;
  std::optional<std::string> model;
  std::optional<std::string> default_sonnet;
  std::optional<std::string> default_opus;
  std::optional<std::string> default_fable;
  std::optional<std::string> default_haiku;
  std::optional<std::string> artifact_preview_iframe_origin;
  bool enable_1m_context = false;  // JSON true only

  bool is_null() const { return raw.is_null(); }
  // A field of the raw object by name (null when absent), for the few read in one place only.
  const nlohmann::json& field(std::string_view key) const;
  // A text field by its JSON name ("defaultSonnet", "model", …); none when it is not text.
  std::optional<std::string> text_field(std::string_view key) const;
};

// The text, or empty text for none.
inline std::string text_or_empty(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// The provider's base address trimmed (white space at both ends).
std::string trimmed_base_url(const Provider& provider);

// The credential rules. Claude Desktop, the local gateway and its token take the trimmed
// auth token unless it is blank, else the trimmed API key.
std::string desktop_credential(const Provider& provider);
// The model list, the balance check and the Desktop route switch take the auth token whenever
// the page sent one as text, even empty (an empty token does not fall back), else the API key;
// as written (callers trim where their check does).
std::string stated_credential(const Provider& provider);
// Claude Code's settings take the auth token unless it is empty, else the API key; as written,
// so the value Claude Code reads is exactly what the user typed.
std::string settings_credential(const Provider& provider);

}  // namespace corvane
