#include "desktop_background/balance_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop_background/weak_app.h"
#include "lib/answer.h"
#include "lib/common/json_fields.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/common/url.h"
#include "lib/runtime.h"
#include "models/model_config.h"
#include "models/provider_balance.h"
#include "models/relay_api.h"
#include "models/relay_record.h"

namespace corvane {
using nlohmann::json;

namespace {

constexpr const char* kAlertLabel = "balance-alert";

const RelaySettings& relay() { return settings().relay; }

bool is_string(const json& object, const char* key) { return json_field(object, key).is_string(); }

std::int32_t saturate_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(std::trunc(value));
}

std::int32_t saturate_i32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The provider balance query, run as one task of the blocking pool and waited for here;
// none when the task did not complete.
std::optional<json> await_provider_balance(const json& provider) {
  auto promise = std::make_shared<std::promise<json>>();
  auto future = promise->get_future();
  runtime::spawn_blocking([promise, provider] {
    try {
      promise->set_value(models::fetch_balance_for_provider(provider));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    return future.get();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<json> read_active_provider() {
  auto snapshot = models::read_model_config_file();
  if (!snapshot) return std::nullopt;
  return active_provider_of_snapshot(*snapshot);
}

void auto_close_balance_alert(WeakApp weak, std::uint64_t generation) {
  relay_sleep(relay().alert_auto_close);
  auto app = weak.lock();
  if (!app || !app->alerts) return;
  std::lock_guard lock(app->alerts->window_mutex);
  if (app->alerts->window_generation != generation) return;
  (void)app->desktop->destroy(kAlertLabel);
}

}  // namespace

std::optional<json> active_provider_of_snapshot(const json& snapshot) {
  if (!snapshot.is_object()) return std::nullopt;
  auto qualifies = [](const json& candidate) {
    return is_string(candidate, "baseUrl") && !candidate["baseUrl"].get_ref<const std::string&>().empty();
  };
  auto first_of = [&](const char* key) -> const json* {
    auto it = snapshot.find(key);
    if (it == snapshot.end() || !it->is_array() || it->empty()) return nullptr;
    return &(*it)[0];
  };
  auto direct = [&](const char* key) -> const json* {
    auto it = snapshot.find(key);
    return it == snapshot.end() ? nullptr : &*it;
  };
  for (const json* candidate :
       {direct("ccSwitchActive"), first_of("ccSwitchProviders"), direct("active"), first_of("providers")}) {
    if (candidate != nullptr && qualifies(*candidate)) return *candidate;
  }
  return std::nullopt;
}

bool balance_is_low(const json& balance) {
  if (!true_field(balance, "ok")) return false;
  if (true_field(balance, "unlimited")) return false;
  if (!is_string(balance, "currency")) return false;
  const std::string& currency = balance["currency"].get_ref<const std::string&>();
  if (!equals_ci(currency, "CNY")) return false;
  if (!balance.contains("balance") || !balance["balance"].is_number()) return false;
  const double value = balance["balance"].get<double>();
  return std::isfinite(value) && value < relay().low_balance_threshold;
}

bool is_relay_base_url(const json& base_url) {
  if (!base_url.is_string()) return false;
  const auto url = parse_url(base_url.get<std::string>(), {.any_scheme = true});
  if (!url || url->host.empty()) return false;
  std::string_view rest = url->host;
  while (rest.size() >= 4 && equals_ci(rest.substr(0, 4), "www.")) rest.remove_prefix(4);
  return equals_ci(rest, relay().relay_host);
}

std::string provider_alert_key(const json& provider) {
  return string_field(provider, "name", "") + "|" + string_field(provider, "baseUrl", "");
}

std::string relay_alert_key() { return relay().relay_host + "|balance-grant"; }

std::pair<int, int> alert_window_position(const platform::Monitor& m) {
  const std::int32_t dx = saturate_i32(relay().alert_right_offset * m.scale);
  const std::int32_t dy = saturate_i32(relay().alert_bottom_offset * m.scale);
  return {saturate_i32(std::int64_t{m.x} + m.width - dx), saturate_i32(std::int64_t{m.y} + m.height - dy)};
}

platform::WindowSpec alert_window_spec() {
  platform::WindowSpec spec;
  spec.label = kAlertLabel;
  spec.url = "index.html?balance-alert=1";
  spec.title = "Corvane · 余额不足";
  spec.width = relay().alert_width;
  spec.height = relay().alert_height;
  spec.decorations = false;
  spec.resizable = false;
  spec.always_on_top = true;
  spec.skip_taskbar = false;
  spec.visible = false;  // shown once it is in place
  spec.focus = true;
  spec.center = false;  // where the system puts it, until it is moved
  spec.drag_drop = false;
  return spec;
}

std::optional<std::pair<int, int>> alert_position_near_main(platform::Desktop& desktop) {
  auto monitor = desktop.window_monitor("main");
  if (!monitor || !monitor->has_value()) return std::nullopt;
  return alert_window_position(**monitor);
}

std::string current_balance_alert(const AppHandle& app) {
  std::lock_guard lock(app.alerts->current_mutex);
  return app.alerts->current_json;
}

Status show_balance_alert(const AppHandle& app, const std::string& name, double balance, bool preview) {
  json payload = {{"name", name}, {"preview", preview}, {"threshold", relay().low_balance_threshold}};
  payload["balance"] = std::isfinite(balance) ? json(balance) : json(nullptr);
  if (app.alerts) {
    std::lock_guard lock(app.alerts->current_mutex);
    app.alerts->current_json = json_text(payload);
  }
  if (app.desktop == nullptr) return fail("no desktop");
  platform::Desktop& desktop = *app.desktop;

  if (!app.alerts) return fail("no alert state");
  BalanceAlertState& alerts = *app.alerts;
  std::uint64_t generation;
  {
    std::lock_guard lock(alerts.window_mutex);
    generation = ++alerts.window_generation;
    if (desktop.window_exists(kAlertLabel)) {
      if (auto destroyed = desktop.destroy(kAlertLabel); !destroyed) return destroyed;
    }
    if (auto created = desktop.create_window(alert_window_spec()); !created) return created;
    if (auto position = alert_position_near_main(desktop)) {
      if (auto moved = desktop.set_position(kAlertLabel, position->first, position->second); !moved) return moved;
    }
    if (auto shown = desktop.show(kAlertLabel); !shown) return shown;
    (void)desktop.set_focus(kAlertLabel);
    (void)desktop.request_attention(kAlertLabel, platform::AttentionKind::Critical);
  }
  std::thread(auto_close_balance_alert, WeakApp(app), generation).detach();
  return {};
}

void close_balance_alert(const AppHandle& app) {
  if (app.desktop == nullptr) return;
  if (app.desktop->window_exists(kAlertLabel)) (void)app.desktop->destroy(kAlertLabel);
}

void preview_balance_alert(AppHandle app) { (void)show_balance_alert(app, "测试供应商", 0.3, true); }

void check_balance_alert(const AppHandle& app) {
  const auto provider = read_active_provider();
  if (!provider) return;
  const json record = read_pellow_auth();
  const auto grant = grant_of(record);

  json balance;
  std::string name;
  std::string key;
  const bool relay_branch = is_relay_base_url((*provider)["baseUrl"]) && grant.has_value();
  if (relay_branch) {
    auto reply = request_pellow_balance(*grant);
    if (!reply) return;
    balance = std::move(reply.value());
    name = string_field(balance, "name", relay().relay_host + " 账户");
    key = relay_alert_key();
  } else {
    auto answer = await_provider_balance(*provider);
    if (!answer) return;
    balance = std::move(*answer);
    name = string_field(*provider, "name", "当前供应商");
    key = provider_alert_key(*provider);
  }
  if (!true_field(balance, "ok")) return;

  if (!relay_branch) {
    // The user may have switched providers while the balance was being read.
    const auto again = read_active_provider();
    if (!again || *again != *provider) return;
  }

  if (!app.alerts) return;
  std::lock_guard lock(app.alerts->history_mutex);
  auto& history = app.alerts->history;
  if (!balance_is_low(balance)) {
    history.erase(key);
    return;
  }
  const double now = relay_clock_now();
  auto last = history.find(key);
  if (last != history.end() && now - last->second < relay().realert_after_seconds) return;
  const double amount = balance["balance"].get<double>();
  if (show_balance_alert(app, name, amount, false)) history[key] = now;
}

void balance_monitor_loop(WeakApp weak) {
  // Once the application is gone, the loop ends.
  relay_sleep(relay().monitor_first_wait);
  for (;;) {
    {
      auto live = weak.lock();
      if (!live) return;
      check_balance_alert(*live);
    }
    relay_sleep(relay().monitor_interval);
  }
}

}  // namespace corvane
