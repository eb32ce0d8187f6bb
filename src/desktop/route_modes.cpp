#include "desktop/route_modes.h"

#include <functional>
#include <vector>

#include "desktop/desktop_code_seam.h"
#include "desktop/desktop_config.h"
#include "desktop/tier_rules.h"
#include "desktop_gateway/gateway_server.h"
#include "lib/common/files.h"
#include "lib/common/io_error.h"
#include "lib/common/json_file.h"
#include "lib/common/text.h"
#include "models/claude_settings.h"
#include "platform/files.h"

namespace corvane {
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRouteMessage =
    "Claude Desktop 已应用所选中转模型，Corvane 会自动转换模型名称。请保持 Corvane 在后台运行，并完全退出后重新打开 "
    "Claude Desktop。";
constexpr const char* kDeepSeekMessage =
    "Claude Desktop 已直连 DeepSeek 官方 Anthropic 接口；已自动使用 Claude 模型别名，由 DeepSeek "
    "服务端映射到对应模型。请完全退出后重新打开 Claude Desktop。";
constexpr const char* kDirectMessage = "Claude Desktop 已配置为第三方网关直连。请完全退出后重新打开 Claude Desktop。";
constexpr const char* kCodeNotReady = "Code 首次组件未就绪：";
constexpr const char* kRouteOn =
    "Claude Desktop 路由已开启；Claude Desktop 与 Claude Code 现使用桌面端模型配置。请完全退出后重新打开 Claude "
    "Desktop。";
constexpr const char* kRouteOff = "Claude Desktop 路由已关闭；Claude Code 已恢复使用 CLI 模型配置。";
constexpr const char* kNoDesktopProvider = "请先在“Claude Desktop”模型配置中保存一个模型。";
constexpr const char* kIncomplete = "请先完整填写 Claude Desktop 的 API 地址和 API Key。";
constexpr const char* kOfficialRestored = "已恢复 Claude Desktop 官方登录模式，请完全退出后重新打开 Claude Desktop。";

Status stop_gateway(const AppHandle& app) {
  if (auto stopped = gateway::stop_local_gateway(app); !stopped) return fail(stopped.error());
  return {};
}

// What a command changed so far, undone newest first when a later step fails.
class UndoList {
 public:
  void add(std::function<Status()> step) { steps_.push_back(std::move(step)); }
  // Undoes everything; answers the first undo step's error, else `error`.
  Error fail_with(const std::string& error) {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
      if (auto undone = (*it)(); !undone) return fail(undone.error());
    }
    return fail(error);
  }

 private:
  std::vector<std::function<Status()>> steps_;
};

}  // namespace

Result<json> configure_claude_desktop(const AppHandle& app, const Provider& provider) {
  const bool route = needs_model_alias_route(provider);
  auto entry = build_desktop_gateway_settings(provider, route);
  if (!entry) return fail(entry.error());

  const fs::path route_file = route_provider_path();
  // A route provider file that exists but cannot be read is refused before anything is
  // written: a roll-back could not put it back.
  auto route_snapshot = snapshot_file(route_file);
  if (!route_snapshot) return fail(route_snapshot.error());
  const bool running_before = gateway::local_gateway_status(app).running;

  UndoList undo;
  if (route) {
    if (auto started = gateway::start_local_gateway(app); !started) return fail(started.error());
    if (!running_before) undo.add([&app] { return stop_gateway(app); });
    if (auto written = write_route_provider(provider); !written) return undo.fail_with(written.error());
    undo.add([&route_snapshot] {
      (void)restore_file(*route_snapshot);  // best effort: the failed step's error is the answer
      return Status{};
    });
  }

  auto file = write_desktop_config(desktop_config_paths(), *entry);
  if (!file) return undo.fail_with(file.error());

  if (!route) {
    std::error_code ec;
    fs::remove(route_file, ec);
    if (auto stopped = stop_gateway(app); !stopped) return fail(stopped.error());
  }

  std::string message = route ? kRouteMessage : (is_deepseek_anthropic_endpoint(provider) ? kDeepSeekMessage : kDirectMessage);

  AppHandle handle = app;
  auto code = run_blocking_task<Result<nlohmann::ordered_json>>(
      [handle]() -> Result<Result<nlohmann::ordered_json>> { return prepare_desktop_code_blocking(handle); });
  if (!code) return fail(code.error());
  bool prepared = code->ok();
  std::string code_text;
  if (prepared) {
    const auto& record = code->value();
    code_text = record.contains("message") && record["message"].is_string() ? record["message"].get<std::string>()
                                                                              : std::string();
  } else {
    code_text = kCodeNotReady + code->error();
  }

  return json{{"codePrepared", prepared},
              {"file", *file},
              {"message", message + "\n" + code_text},
              {"mode", route ? "route" : "direct"},
              {"ok", true}};
}

Result<OperationResult> restore_desktop_official_mode(const AppHandle& app) {
  const DesktopConfigPaths paths = desktop_config_paths();
  if (auto s = set_deployment_mode(paths.official, "1p"); !s) return fail(s.error());
  if (auto s = set_deployment_mode(paths.third_party, "1p"); !s) return fail(s.error());
  std::error_code ec;
  if (platform::entry_kind(paths.entry, ec) != platform::EntryKind::missing && !ec) {
    if (auto removed = platform::remove_file(paths.entry)) return fail(io_error_text(removed));
  }
  json index = read_json_object_file(paths.index);
  json entries = index.contains("entries") && index["entries"].is_array() ? index["entries"] : json::array();
  json kept = json::array();
  for (const auto& e : entries) {
    if (e.is_object() && e.contains("id") && e["id"] == json(kDesktopProfileId)) continue;
    kept.push_back(e);
  }
  index["entries"] = std::move(kept);
  if (index.contains("appliedId") && index["appliedId"] == json(kDesktopProfileId)) index.erase("appliedId");
  if (auto s = write_json_file(paths.index, index); !s) return fail(s.error());
  fs::remove(route_provider_path(), ec);
  if (auto stopped = gateway::stop_local_gateway(app); !stopped) return fail(stopped.error());
  return operation_success(kOfficialRestored);
}

Result<json> set_claude_desktop_route(const AppHandle& app, bool enabled,
                                      const std::optional<Provider>& desktop_provider,
                                      const std::optional<Provider>& cli_provider) {
  if (!enabled) {
    if (auto restored = restore_desktop_official_mode(app); !restored) return fail(restored.error());
    if (cli_provider && !cli_provider->is_null()) {
      if (auto written = models::write_claude_settings_file(*cli_provider); !written) return fail(written.error());
    }
    return json{{"enabled", false}, {"message", kRouteOff}, {"ok", true}};
  }

  if (!desktop_provider || desktop_provider->is_null()) return fail(kNoDesktopProvider);
  const Provider& provider = *desktop_provider;
  if (trimmed_base_url(provider).empty() || trim(stated_credential(provider)).empty()) return fail(kIncomplete);

  if (auto entry = build_desktop_gateway_settings(provider, true); !entry) return fail(entry.error());
  if (auto written = write_route_provider(provider); !written) return fail(written.error());
  if (auto started = gateway::start_local_gateway(app); !started) return fail(started.error());
  if (auto applied = apply_desktop_settings(provider, true); !applied) return fail(applied.error());
  if (auto written = models::write_claude_settings_file(provider); !written) return fail(written.error());
  return json{{"enabled", true}, {"message", kRouteOn}, {"ok", true}};
}

}  // namespace corvane
