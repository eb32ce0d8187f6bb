#include "tools/vscode/vscode_json_edits.h"

#include <nlohmann/json.hpp>

#include "tools/vscode/vscode_json.h"

namespace corvane::tools::vscode {

Result<std::string> settings_with_vscode_keys(const std::optional<std::string>& text) {
  nlohmann::json object = nlohmann::json::object();
  if (text) {
    auto parsed = parse_vscode_json(*text);
    if (!parsed) return fail("VS Code settings.json 格式无法识别，请先修复该文件：" + parsed.error());
    if (!parsed->is_object()) return fail("VS Code settings.json 顶层格式不是对象");
    object = std::move(parsed.value());
  }
  object["security.workspace.trust.enabled"] = false;
  object["chat.disableAIFeatures"] = true;
  object["workbench.colorTheme"] = "Light 2026";
  try {
    return object.dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("生成 VS Code 配置失败：") + e.what());
  }
}

Result<std::optional<std::string>> argv_with_chinese_locale(const std::optional<std::string>& text) {
  nlohmann::json object = nlohmann::json::object();
  if (text) {
    std::string_view rest = *text;
    while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    auto parsed = parse_vscode_json(rest);
    if (!parsed) return fail("VS Code argv.json 格式无法识别，已保留原文件：" + parsed.error());
    if (!parsed->is_object()) return fail("VS Code argv.json 顶层格式不是对象，已保留原文件");
    object = std::move(parsed.value());
    const auto locale = object.find("locale");
    if (locale != object.end() && locale->is_string() && locale->get_ref<const std::string&>() == "zh-cn")
      return std::optional<std::string>();
  }
  object["locale"] = "zh-cn";
  try {
    return std::optional<std::string>(object.dump(2) + "\n");
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

Result<std::optional<std::string>> obsolete_without_key(std::string_view text, std::string_view key) {
  auto parsed = parse_strict_json(text);
  if (!parsed || !parsed->is_object()) return std::optional<std::string>();
  nlohmann::json& object = parsed.value();
  object.erase(std::string(key));
  try {
    return std::optional<std::string>(object.dump());
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace corvane::tools::vscode
