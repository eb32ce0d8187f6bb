#include "mcp/video_mcp.h"

#include "lib/common/path_utf8.h"
#include "lib/args.h"
#include "lib/common/text.h"
#include "mcp/claude_json.h"
#include "mcp/endpoints.h"
#include "mcp/mcp_lock.h"
#include "mcp/mcp_settings.h"
#include "mcp/node_requirement.h"
#include "mcp/path_text.h"
#include "mcp/video_install.h"
#include "mcp/video_release.h"
#include "tools/versions.h"

namespace corvane::mcp {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const json* video_entry(const json& document) {
  const json* servers = member(document, "mcpServers");
  return servers ? member(*servers, kVideoId) : nullptr;
}

const json* entry_env(const json& document, std::string_view key) {
  const json* entry = video_entry(document);
  const json* env = entry ? member(*entry, "env") : nullptr;
  return env ? member(*env, key) : nullptr;
}

std::string env_text_or(const json& document, std::string_view key, std::string fallback) {
  const json* value = entry_env(document, key);
  return value && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

bool valid_video_model(const std::string& model) {
  return !model.empty() && model.size() <= 100 && model.find(',') == std::string::npos && !has_control_character(model);
}

}  // namespace

Result<VideoSettings> decode_video_settings(const json& value) {
  static constexpr std::string_view kFields[] = {"baseUrl", "model", "apiKey", "resolution"};
  std::optional<json> given[4];
  if (value.is_array()) {
    // Read in order, as a record laid out as an array.
    for (std::size_t i = 0; i < 4; ++i) {
      if (i >= value.size()) {
        return fail("invalid length " + std::to_string(value.size()) + ", expected struct VideoSettings with 4 elements");
      }
      given[i] = value[i];
      const bool optional = i == 2;
      if (!(given[i]->is_string() || (optional && given[i]->is_null()))) {
        return fail(invalid_type_text(*given[i], "a string"));
      }
    }
    if (value.size() > 4) return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (const json* field = member(value, kFields[i])) given[i] = *field;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const bool optional = i == 2;
      if (given[i] && !(given[i]->is_string() || (optional && given[i]->is_null()))) {
        return fail(invalid_type_text(*given[i], "a string"));
      }
    }
    for (std::size_t i = 0; i < 4; ++i) {
      if (!given[i] && i != 2) return fail("missing field `" + std::string(kFields[i]) + "`");
    }
  } else {
    return fail(invalid_type_text(value, "struct VideoSettings"));
  }
  VideoSettings out;
  out.base_url = given[0]->get<std::string>();
  out.model = given[1]->get<std::string>();
  if (given[2] && given[2]->is_string()) out.api_key = given[2]->get<std::string>();
  out.resolution = given[3]->get<std::string>();
  return out;
}

std::string default_video_state_dir(const fs::path& component) { return path_text(join_path(component, "tasks")); }

Result<json> video_mcp_status() {
  auto component = video_install_dir();
  if (!component) return fail(component.error());
  auto config = claude_json_path();
  if (!config) return fail(config.error());
  auto read = read_claude_json(*config);
  if (!read) return fail(read.error());
  const json& document = read->document;
  const json* entry = video_entry(document);
  const auto installed = read_intact_release(*component);

  bool managed = false;
  if (installed && entry) {
    const json* args = member(*entry, "args");
    managed = args && args->is_array() && !args->empty() && (*args)[0].is_string() &&
              (*args)[0].get<std::string>() == path_text(video_script(*component, *installed));
  }
  const json* key = entry_env(document, "CORVANE_VIDEO_API_KEY");

  json status = json::object();
  status["installed"] = installed.has_value();
  status["installedVersion"] = installed ? json(installed->version) : json(nullptr);
  status["bundledVersion"] = builtin_video_release().version;
  status["registered"] = entry != nullptr && entry->is_object();
  status["managed"] = managed;
  status["configFile"] = path_text(*config);
  status["revision"] = read->revision;
  status["installDirectory"] = path_text(*component);
  status["hasApiKey"] = key && key->is_string() && !key->get_ref<const std::string&>().empty();
  status["baseUrl"] = env_text_or(document, "CORVANE_VIDEO_BASE_URL", relay_api_root());
  status["model"] = env_text_or(document, "CORVANE_VIDEO_MODEL", std::string(kDefaultVideoModel));
  status["resolution"] = env_text_or(document, "CORVANE_VIDEO_RESOLUTION", std::string(kDefaultVideoResolution));
  return status;
}

Result<std::string> apply_video_settings(const fs::path& component, const fs::path& config, const fs::path& node,
                                         const VideoSettings& settings, const std::string& revision) {
  const auto installed = read_installed_release(component);
  if (!installed) return fail("请先安装视频 MCP");
  if (tools::compare_versions(installed->version, "0.3.0") == tools::Order::Less) {
    return fail("请先将视频 MCP 升级到 0.3.0 或更高版本，再保存新配置");
  }
  if (auto verified = verify_component_files(version_folder(component, *installed), *installed); !verified) {
    return fail(verified.error());
  }
  auto read = read_claude_json(config);
  if (!read) return fail(read.error());
  auto base = validate_relay_base_url(settings.base_url);
  if (!base) return fail(base.error());
  const std::string model = trim(settings.model);
  if (!valid_video_model(model)) return fail("请填写一个有效的视频模型 ID");
  if (settings.resolution != "720p" && settings.resolution != "1080p") return fail("分辨率无效");
  auto key = resolve_video_api_key(read->document, settings.api_key, *base);
  if (!key) return fail(key.error());

  const json* stored_state = entry_env(read->document, "CORVANE_VIDEO_STATE_DIR");
  // A folder the user set stays when it is absolute as the system counts it.
  const bool keep_state = stored_state && stored_state->is_string() &&
                          utf8_path(stored_state->get_ref<const std::string&>()).is_absolute();
  const std::string state_dir = keep_state ? stored_state->get<std::string>() : default_video_state_dir(component);

  const json* existing = video_entry(read->document);
  json entry = existing && existing->is_object() ? *existing : json::object();
  entry["type"] = "stdio";
  entry["command"] = path_text(node);
  entry["args"] = json::array({path_text(video_script(component, *installed))});
  if (!entry.contains("env") || !entry["env"].is_object()) entry["env"] = json::object();
  json& env = entry["env"];
  env["CORVANE_VIDEO_MODE"] = "relay";
  env["CORVANE_VIDEO_API_FORMAT"] = "pellow-seedance";
  env["CORVANE_VIDEO_BASE_URL"] = strip_trailing_slashes(trim(settings.base_url));
  env["CORVANE_VIDEO_API_KEY"] = *key;
  env["CORVANE_VIDEO_MODEL"] = model;
  env["CORVANE_VIDEO_RESOLUTION"] = settings.resolution;
  env["CORVANE_VIDEO_STATE_DIR"] = state_dir;
  env.erase("CORVANE_VIDEO_PATH_PREFIX");
  env.erase("CORVANE_VIDEO_DURATIONS");
  env.erase("CORVANE_VIDEO_OUTPUT_DIR");
  return write_mcp_entry(config, std::string(kVideoId), entry, revision);
}

Result<json> video_write_result(const Result<std::string>& backup) {
  if (!backup) return fail(backup.error());
  auto status = video_mcp_status();
  if (!status) return fail(status.error());
  return json{{"ok", true}, {"backupFile", *backup}, {"status", std::move(*status)}};
}

Result<json> save_video_mcp_settings(const VideoSettings& settings, const std::string& revision) {
  return with_mcp_operation_lock<json>("save_video_mcp", [&]() -> Result<json> {
    auto component = video_install_dir();
    if (!component) return fail(component.error());
    auto config = claude_json_path();
    if (!config) return fail(config.error());
    auto node = require_node_22();
    if (!node) return fail(node.error());
    return video_write_result(apply_video_settings(*component, *config, *node, settings, revision));
  });
}

Result<json> remove_video_mcp_entry(const std::string& revision) {
  return with_mcp_operation_lock<json>("remove_video_mcp", [&]() -> Result<json> {
    auto config = claude_json_path();
    if (!config) return fail(config.error());
    return video_write_result(write_mcp_servers(*config, {McpChange{std::string(kVideoId), std::nullopt}}, revision));
  });
}

}  // namespace corvane::mcp
