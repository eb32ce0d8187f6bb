#include "companions/cc_switch_import.h"

#include <exception>
#include <functional>

#include "companions/cc_switch.h"
#include "companions/cc_switch_state.h"
#include "companions/companion_scripts.h"
#include "desktop/route_modes_inl.h"
#include "lib/common/path_utf8.h"
#include "lib/common/json_depth.h"
#include "lib/common/web_url.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "tools/tool_catalogue.h"

namespace corvane::companions {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "ccswitch://v1/import?";
constexpr std::size_t kMaxLinkBytes = 16384;

std::string form_decode(std::string_view text) {
  std::string plus(text);
  for (char& c : plus) {
    if (c == '+') c = ' ';
  }
  return utf8_lossy(percent_decode(plus));
}

std::string or_default(const std::string& value, const std::string& fallback) { return value.empty() ? fallback : value; }

json route(const std::string& model) { return {{"labelOverride", model}, {"model", model}}; }

}  // namespace

std::string form_value(std::string_view query, std::string_view key) {
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto amp = query.find('&', start);
    const std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      const std::string name = form_decode(piece.substr(0, eq));
      if (name == key) return eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return "";
}

std::string normalise_api_format(std::string_view value) {
  if (value == "gemini") return "gemini";
  if (value == "openai-responses" || value == "openai_responses") return "openai_responses";
  if (value == "openai-chat" || value == "openai_chat") return "openai_chat";
  return "anthropic";
}

ImportLink read_import_link(std::string_view query) {
  ImportLink link;
  link.name = form_value(query, "name");
  link.endpoint = form_value(query, "endpoint");
  link.api_key = form_value(query, "apiKey");
  link.model = form_value(query, "model");
  link.sonnet_model = or_default(form_value(query, "sonnetModel"), link.model);
  link.opus_model = or_default(form_value(query, "opusModel"), link.model);
  link.haiku_model = or_default(form_value(query, "haikuModel"), link.model);
  link.fable_model = or_default(form_value(query, "fableModel"), link.opus_model);
  link.api_format = normalise_api_format(form_value(query, "apiFormat"));
  return link;
}

json import_payload(const ImportLink& link, const std::string& db_path, const std::string& settings_path) {
  json env = {{"ANTHROPIC_AUTH_TOKEN", link.api_key},
              {"ANTHROPIC_BASE_URL", link.endpoint},
              {"ANTHROPIC_DEFAULT_FABLE_MODEL", link.fable_model},
              {"ANTHROPIC_DEFAULT_HAIKU_MODEL", link.haiku_model},
              {"ANTHROPIC_DEFAULT_OPUS_MODEL", link.opus_model},
              {"ANTHROPIC_DEFAULT_SONNET_MODEL", link.sonnet_model},
              {"ANTHROPIC_MODEL", link.model}};
  json routes = {{"claude-fable-5", route(link.fable_model)},
                 {"claude-haiku-4-5", route(link.haiku_model)},
                 {"claude-opus-5", route(link.opus_model)},
                 {"claude-sonnet-5", route(link.sonnet_model)}};
  return {{"claudeMeta", {{"apiFormat", link.api_format}}},
          {"dbPath", db_path},
          {"endpoint", link.endpoint},
          {"meta", {{"apiFormat", link.api_format}, {"claudeDesktopMode", "proxy"}, {"claudeDesktopModelRoutes", routes}}},
          {"name", link.name},
          {"settings", {{"env", env}}},
          {"settingsPath", settings_path}};
}

Result<json> import_cc_switch_provider(std::string_view query) {
  const ImportLink link = read_import_link(query);
  if (link.name.empty() || link.endpoint.empty() || link.api_key.empty() || link.model.empty()) {
    return fail("Claude Desktop 导入信息不完整");
  }
  const auto dir = cc_switch_data_dir();
  if (!dir) return fail("无法定位用户目录");
  const fs::path db = *dir / "cc-switch.db";
  if (!is_plain_file(db)) return fail("CC Switch 尚未完成首次启动，请先打开一次 CC Switch 后重试。");
  const json payload = import_payload(link, path_utf8(db), path_utf8(db.parent_path() / "settings.json"));

  const auto node = find_node();
  if (!node) return fail("同步 Claude Desktop 配置需要先安装 Node.js。");
  RunOptions options;
  options.env = {{"CORVANE_CC_DESKTOP_PAYLOAD", payload.dump(-1, ' ', false, json::error_handler_t::replace)}};
  // A hung Node.js would keep CC Switch stopped for good: the run has a limit.
  const RunResult run = run_command_with_timeout(*node, {"--no-warnings", "-e", std::string(cc_switch_import_js())},
                                                 settings().companions.import_script_limit, options);
  if (!run) return fail("同步 Claude Desktop 配置失败：" + run.error());
  const OutputText text = output_text(run.value());
  if (run->exit_code != 0) return fail("同步 Claude Desktop 配置失败：" + text.err);
  auto reply = parse_json_checked(text.out);
  if (!reply) return fail("CC Switch 返回了无效的同步结果：" + reply.error());
  return reply;
}

namespace {

Result<json> run_import(const std::string& url) {
  const std::string link = trim(url);
  if (link.size() < kPrefix.size() || link.size() > kMaxLinkBytes || !link.starts_with(kPrefix)) {
    return fail("CC Switch 导入链接格式不正确");
  }
  auto parsed = parse_web_url(link);
  if (!parsed) return fail("CC Switch 导入链接无法解析");
  if (parsed->scheme != "ccswitch" || parsed->host != std::optional<std::string>("v1") || parsed->path != "/import") {
    return fail("只允许打开 CC Switch 官方导入协议");
  }

  const ToolStatus status = detect_cc_switch_installation();
  if (!status.installed) return fail("未检测到 CC Switch，请先在“安装 > 第三方工具”中安装。");
  const fs::path given = utf8_path(trim(status.path));
  std::optional<fs::path> executable;
  if (is_plain_file(given)) {
    executable = given;
  } else if (!given.empty()) {
    executable = first_existing_path(given, {"cc-switch.exe", "CC Switch.exe"});
  }
  // A program another account could have planted or changed is not started.
  if (executable && !tools::runnable_candidate(*executable)) executable.reset();
  if (!executable) return fail("CC Switch 安装信息存在，但程序文件未找到，请重新安装 CC Switch。");

  const bool was_running = cc_switch_running();
  if (was_running) {
    if (auto stopped = stop_cc_switch(); !stopped) return fail(stopped.error());
  }
  auto imported = import_cc_switch_provider(parsed->query.value_or(""));
  if (!imported) {
    if (was_running) (void)launch_detached(*executable);
    return fail(imported.error());
  }
  if (auto started = launch_detached(*executable); !started) return fail(started.error());

  const json state = to_json(read_cc_switch_state());
  const json& result = *imported;
  std::string name = "当前供应商";
  bool updated = false;
  if (result.is_object()) {
    if (auto it = result.find("name"); it != result.end() && it->is_string()) name = it->get<std::string>();
    if (auto it = result.find("updated"); it != result.end() && it->is_boolean()) updated = it->get<bool>();
  }
  int port = settings().companions.default_route_port;
  if (const auto& p = state["ccSwitchPort"]; p.is_number_integer() && p.get<std::int64_t>() >= 0) port = p.get<int>();
  const bool open = state["ccSwitchPortOpen"] == true;
  const std::string sentence =
      open ? "CC Switch 本地路由端口 " + std::to_string(port) + " 已开启。"
           : "检测到 CC Switch 本地路由端口 " + std::to_string(port) +
                 " 尚未开启，请在 CC Switch 中打开本地路由，否则 Claude Desktop 无法使用。";
  return json{{"ccSwitchPort", port},
              {"ccSwitchPortOpen", open},
              {"message", "已导入并切换 CC Switch：Claude Code 与 Claude Desktop 现在都使用“" + name + "”。" + sentence},
              {"name", name},
              {"ok", true},
              {"route", state},
              {"updated", updated}};
}

}  // namespace

Result<json> open_cc_switch_import(const std::string& url) {
  // Detection, PowerShell, Node.js and the pauses block: the work runs on the blocking pool
  // so a few imports at once never hold up the asynchronous commands.
  return run_blocking_task<json>([url] { return run_import(url); });
}

}  // namespace corvane::companions
