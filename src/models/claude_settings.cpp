#include "models/claude_settings.h"

#include <array>
#include <system_error>

#include "lib/common/io_error.h"
#include "lib/common/path_utf8.h"
#include "lib/common/text.h"
#include "models/model_files.h"
#include "platform/os.h"

namespace corvane::models {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool ends_with_1m(std::string_view v) {
  return v.size() >= 4 && ascii_lower(v.substr(v.size() - 4)) == "[1m]";
}

// Only white space or nothing at all: a file like that counts as an empty object.
bool blank(std::string_view text) { return trim(text).empty(); }

void apply(json& env, const char* name, const std::string& value) {
  if (value.empty())
    env.erase(name);
  else
    env[name] = value;
}

}  // namespace

Result<fs::path> claude_settings_path() {
  auto profile = platform::known_folder(platform::KnownFolder::Profile);
  if (!profile || profile->empty() || !profile->is_absolute()) return fail("无法确定当前用户目录");
  return *profile / ".claude" / "settings.json";
}

std::string env_model_value(const Provider& provider, std::initializer_list<std::string_view> names) {
  std::string value;
  for (auto name : names) {
    if (const auto text = provider.text_field(name)) {
      value = *text;
      break;
    }
  }
  value = trim(value);
  while (ends_with_1m(value)) {
    value.resize(value.size() - 4);
    value = trim(value);
  }
  if (value.empty()) return value;
  if (provider.enable_1m_context) value += "[1m]";
  return value;
}

Result<OperationResult> merge_claude_settings(const fs::path& path, const Provider& provider) {
  // Start from the user's own settings; anything that is not a readable JSON object is
  // refused and left as it is, so the user's other keys are never dropped.
  json settings = json::object();
  auto text = read_utf8_file(path);
  if (!text) return fail(text.error());
  if (*text) {
    if (!blank(**text)) {
      auto parsed = parse_json_text(**text);
      if (!parsed) return fail(parsed.error());
      settings = std::move(*parsed);
      if (!settings.is_object()) return fail("Claude Code 配置文件不是 JSON 对象，未写入");
    }
  }

  json& env = settings["env"];
  if (!env.is_object()) env = json::object();
  env.erase("ANTHROPIC_API_KEY");

  const std::string credential = settings_credential(provider);
  const std::string base_url = text_or_empty(provider.base_url);

  std::string haiku = env_model_value(provider, {"defaultHaiku", "model"});
  std::string fable = env_model_value(provider, {"defaultFable", "defaultOpus", "model"});
  std::string opus = env_model_value(provider, {"defaultOpus", "model"});
  std::string sonnet = env_model_value(provider, {"defaultSonnet", "model"});
  std::string model = env_model_value(provider, {"model"});

  apply(env, "ANTHROPIC_AUTH_TOKEN", credential);
  apply(env, "ANTHROPIC_BASE_URL", base_url);
  apply(env, "ANTHROPIC_DEFAULT_HAIKU_MODEL", haiku);
  apply(env, "ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME", haiku);
  apply(env, "ANTHROPIC_DEFAULT_FABLE_MODEL", fable);
  apply(env, "ANTHROPIC_DEFAULT_FABLE_MODEL_NAME", fable);
  apply(env, "ANTHROPIC_DEFAULT_OPUS_MODEL", opus);
  apply(env, "ANTHROPIC_DEFAULT_OPUS_MODEL_NAME", opus);
  apply(env, "ANTHROPIC_DEFAULT_SONNET_MODEL", sonnet);
  apply(env, "ANTHROPIC_DEFAULT_SONNET_MODEL_NAME", sonnet);
  apply(env, "ANTHROPIC_MODEL", model);

  auto off_unless_false = [&](std::string_view name) {
    const json& f = provider.field(name);
    return (f.is_boolean() && !f.get<bool>()) ? "0" : "1";
  };
  env["CLAUDE_CODE_DISABLE_EXPERIMENTAL_BETAS"] = off_unless_false("disableExperimentalBetas");
  env["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = off_unless_false("disableNonessentialTraffic");
  const json& onboarding = provider.field("hasCompletedOnboarding");
  settings["hasCompletedOnboarding"] = onboarding.is_boolean() ? onboarding.get<bool>() : true;
  if (!settings.contains("theme")) settings["theme"] = "dark";

  if (auto ec = create_private_folders(path.parent_path())) return fail(io_error_text(ec));
  auto bytes = sorted_pretty_json(settings);
  if (!bytes) return fail(bytes.error());
  if (auto s = replace_json_file(path, *bytes); !s) return fail(s.error());

  OperationResult result = operation_success("Claude Code 配置已保存并应用。");
  result.file = path_utf8(path);
  return result;
}

Result<OperationResult> write_claude_settings_file(const Provider& provider) {
  auto path = claude_settings_path();
  if (!path) return fail(path.error());
  return merge_claude_settings(*path, provider);
}

Result<json> read_claude_settings() {
  auto path = claude_settings_path();
  if (!path) return json::object();
  auto text = read_utf8_file(*path);
  if (!text) return fail(text.error());
  if (!*text) return json::object();
  return parse_json_text(**text);
}

}  // namespace corvane::models
