#include "mcp/image_mcp.h"

#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "mcp/claude_json.h"
#include "mcp/endpoints.h"
#include "mcp/image_component.h"
#include "mcp/mcp_lock.h"
#include "mcp/node_requirement.h"
#include "mcp/path_text.h"

namespace corvane::mcp {
namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// A non-blank text member of env, trimmed.
std::optional<std::string> env_text(const json& entry, std::string_view key) {
  const json* env = member(entry, "env");
  const json* value = env ? member(*env, key) : nullptr;
  if (!value || !value->is_string()) return std::nullopt;
  std::string text = trim(value->get<std::string>());
  if (text.empty()) return std::nullopt;
  return text;
}

std::string strip_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

Result<ordered_json> status_of(const fs::path& config, const ClaudeJson& read) {
  const auto [id, entry] = find_image_entry(read.document);
  auto script = image_component_script(config);
  if (!script) return fail(script.error());
  const fs::path version_folder = version_folder_of_script(*script);
  const bool registered = entry.is_object();
  const bool managed = id == "corvane-image" && is_managed_image_entry(entry, path_text(*script));
  const bool installed = static_cast<bool>(verify_image_component(version_folder));
  const json* servers = member(read.document, "mcpServers");
  const json* current = servers ? member(*servers, "corvane-image") : nullptr;
  const json* legacy_entry = servers ? member(*servers, "gpt-image") : nullptr;
  const bool legacy = !(current && current->is_object()) && legacy_entry && legacy_entry->is_object();
  const json* env = member(entry, "env");
  const bool old_output = env && env->is_object() && (env->contains("IMAGE_GEN_OUTPUT_DIR") || env->contains("GPT_IMAGE_OUTPUT_DIR"));
  std::string base_url = env_text(entry, "OPENAI_BASE_URL").value_or(registered ? settings().mcp.openai_api_root : relay_api_root());

  ordered_json status;
  status["registered"] = registered;
  status["managed"] = managed;
  status["installed"] = installed;
  status["componentVersion"] = image_component_manifest().version;
  status["registrationId"] = id;
  status["legacy"] = legacy;
  status["installDirectory"] = path_text(version_folder);
  status["hasApiKey"] = env_text(entry, "OPENAI_API_KEY").has_value();
  status["configFile"] = path_text(config);
  status["revision"] = read.revision;
  status["baseUrl"] = base_url;
  status["model"] = env_text(entry, "IMAGE_GEN_MODEL").value_or(std::string(kDefaultImageModel));
  status["outputMode"] = managed ? "workspace" : "legacy";
  status["needsOutputMigration"] = registered && (!installed || !managed || old_output);
  return status;
}

Result<ordered_json> status_at(const fs::path& config) {
  auto read = read_claude_json(config);
  if (!read) return fail(read.error());
  return status_of(config, *read);
}

Result<ordered_json> write_result(const fs::path& config, const Result<std::string>& backup) {
  if (!backup) return fail(backup.error());
  auto status = status_at(config);
  if (!status) return fail(status.error());
  ordered_json out;
  out["ok"] = true;
  out["backupFile"] = *backup;
  out["status"] = std::move(*status);
  return out;
}

}  // namespace

Result<ImageSettings> decode_image_settings(const json& value) {
  json fields;
  if (value.is_array()) {
    if (value.size() != 3) return fail("invalid length " + std::to_string(value.size()) + ", expected struct ImageSettings with 3 elements");
    fields = json{{"baseUrl", value[0]}, {"model", value[1]}, {"apiKey", value[2]}};
  } else if (value.is_object()) {
    fields = value;
  } else {
    return fail("expected struct ImageSettings");
  }
  ImageSettings out;
  for (std::string_view key : {"baseUrl", "model"}) {
    const json* field = member(fields, key);
    if (!field) return fail("missing field `" + std::string(key) + "`");
    if (!field->is_string()) return fail("invalid type for field `" + std::string(key) + "`, expected a string");
    (key == "baseUrl" ? out.base_url : out.model) = field->get<std::string>();
  }
  if (const json* key = member(fields, "apiKey"); key && !key->is_null()) {
    if (!key->is_string()) return fail("invalid type for field `apiKey`, expected a string");
    out.api_key = key->get<std::string>();
  }
  return out;
}

bool is_managed_image_entry(const json& entry, const std::string& script) {
  if (!entry.is_object()) return false;
  const json* command = member(entry, "command");
  if (!command || !command->is_string()) return false;
  std::string name = command->get<std::string>();
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) name = name.substr(0, dot);
  if (ascii_lower(name) != "node") return false;
  const json* args = member(entry, "args");
  if (!args || *args != json::array({script})) return false;
  const json* type = member(entry, "type");
  return !type || !type->is_string() || *type == "stdio";
}

Result<ordered_json> image_mcp_status_report() {
  auto config = claude_json_path();
  if (!config) return fail(config.error());
  return status_at(*config);
}

Result<std::string> apply_image_settings(const fs::path& config, const ImageSettings& input, const std::string& revision) {
  auto read = read_claude_json(config);
  if (!read) return fail(read.error());
  if (read->revision != revision) return fail("Claude Code 配置已被其他程序修改，请重新读取后保存");
  auto base = validate_image_base_url(input.base_url);
  if (!base) return fail(base.error());
  const std::string model = trim(input.model);
  if (model.empty()) return fail("请填写生图模型 ID");
  if (model.size() > 4096 || has_control_character(model)) return fail("生图模型 ID 无效");
  if (model.size() > 200) return fail("生图模型 ID 过长");
  auto key = resolve_image_api_key(read->document, input.api_key, *base);
  if (!key) return fail(key.error());

  const auto [id, found] = find_image_entry(read->document);
  json entry = found.is_object() ? found : json::object();
  entry["type"] = "stdio";
  auto node = require_node_22();
  if (!node) return fail(node.error());
  auto script = ensure_image_component(config);
  if (!script) return fail(script.error());
  auto component = image_component_dir(config);
  if (!component) return fail(component.error());

  entry["command"] = path_text(*node);
  entry["args"] = json::array({path_text(*script)});
  entry.erase("cwd");
  if (!entry.contains("env") || !entry["env"].is_object()) entry["env"] = json::object();
  json& env = entry["env"];
  env["OPENAI_API_KEY"] = *key;
  env["OPENAI_BASE_URL"] = strip_trailing_slashes(base->serialize());
  env["IMAGE_GEN_MODEL"] = model;
  env["CORVANE_IMAGE_STATE_DIR"] = path_text(join_path(*component, "tasks"));
  env.erase("IMAGE_GEN_OUTPUT_DIR");
  env.erase("GPT_IMAGE_OUTPUT_DIR");

  std::vector<McpChange> changes{{"corvane-image", entry}};
  if (id == "gpt-image" && found.is_object()) changes.push_back({"gpt-image", std::nullopt});
  return write_mcp_servers(config, changes, revision);
}

Result<ordered_json> save_image_mcp_settings(const ImageSettings& input, const std::string& revision) {
  return with_mcp_operation_lock<ordered_json>("save_image_mcp", [&]() -> Result<ordered_json> {
    auto config = claude_json_path();
    if (!config) return fail(config.error());
    return write_result(*config, apply_image_settings(*config, input, revision));
  });
}

Result<ordered_json> remove_image_mcp_entry(const std::string& revision) {
  return with_mcp_operation_lock<ordered_json>("remove_image_mcp", [&]() -> Result<ordered_json> {
    auto config = claude_json_path();
    if (!config) return fail(config.error());
    auto read = read_claude_json(*config);
    if (!read) return fail(read.error());
    const json* servers = member(read->document, "mcpServers");
    const json* current = servers ? member(*servers, "corvane-image") : nullptr;
    const std::string id = current && current->is_object() ? "corvane-image" : "gpt-image";
    return write_result(*config, write_mcp_entry(*config, id, std::nullopt, revision));
  });
}

Result<ordered_json> check_image_mcp_config(const std::string& revision) {
  auto config = claude_json_path();
  if (!config) return fail(config.error());
  auto read = read_claude_json(*config);
  if (!read) return fail(read.error());
  if (read->revision != revision) return fail("Claude Code 配置已变化，请重新读取后检查");
  const json* servers = member(read->document, "mcpServers");
  const json* found = servers ? member(*servers, "corvane-image") : nullptr;
  const json entry = found ? *found : json(nullptr);
  auto script = image_component_script(*config);
  if (!script) return fail(script.error());
  if (!is_managed_image_entry(entry, path_text(*script))) return fail("请先保存并启用当前生图 MCP 配置");
  auto base = validate_image_base_url(env_text(entry, "OPENAI_BASE_URL").value_or(settings().mcp.openai_api_root));
  if (!base) return fail(base.error());
  auto key = resolve_image_api_key(read->document, std::nullopt, *base);
  if (!key) return fail(key.error());
  if (auto verified = verify_image_component(version_folder_of_script(*script)); !verified) return fail(verified.error());
  auto node = require_node_22();
  if (!node) return fail(node.error());
  ordered_json out;
  out["ok"] = true;
  out["message"] =
      "Corvane 生图组件、配置和 Node.js 已检查。请重启 Claude Code，在 /mcp 中查看 corvane-image。图片保存到当前项目的 images 文件夹。未提交生图任务。";
  return out;
}

}  // namespace corvane::mcp
