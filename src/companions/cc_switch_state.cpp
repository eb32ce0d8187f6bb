#include "companions/cc_switch_state.h"

#include "companions/cc_switch.h"
#include "companions/companion_scripts.h"
#include "lib/common/path_utf8.h"
#include "lib/common/json_depth.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "platform/socket.h"
#include "tools/tool_catalogue.h"

namespace corvane::companions {
namespace fs = std::filesystem;
using nlohmann::json;

json to_json(const CcSwitchState& state) {
  json out = json::object();
  out["ccSwitchInstalled"] = state.installed;
  out["ccSwitchRunning"] = state.running;
  out["ccSwitchPort"] = state.port;
  out["ccSwitchPortOpen"] = state.port_open;
  out["ccSwitchRouteEnabled"] = state.route_enabled;
  out["ccSwitchClaudeProvider"] = state.claude_provider;
  out["ccSwitchDesktopProvider"] = state.desktop_provider;
  out["ccSwitchProviderMismatch"] = state.provider_mismatch;
  return out;
}

std::optional<fs::path> cc_switch_data_dir() {
  auto profile = platform::known_folder(platform::KnownFolder::Profile);
  if (!profile || profile->empty() || !profile->is_absolute()) return std::nullopt;
  return *profile / ".cc-switch";
}

std::optional<fs::path> find_node() {
  // The scripts get CC Switch's database and provider keys: a Node.js another account could
  // have planted or changed is skipped as if it were not there.
  if (auto candidate = tools::first_runnable_candidate("node")) return candidate;
  auto found = find_on_path("node.exe");
  if (found && !tools::runnable_candidate(*found)) return std::nullopt;
  return found;
}

bool provider_mismatch(std::string_view claude, std::string_view desktop) {
  if (claude.empty()) return false;
  return equals_ci(desktop, "Claude Desktop Official") || !equals_ci(claude, desktop);
}

bool local_port_open(int port) {
  if (port <= 0 || port > 65535) return false;
  platform::Socket socket;
  if (platform::connect_loopback(static_cast<std::uint16_t>(port), settings().companions.port_probe_timeout, socket)) {
    return false;
  }
  platform::close_socket(socket);
  return true;
}

void apply_state_output(std::string_view output, CcSwitchState& state) {
  const json parsed = parse_json_guarded(output);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  if (auto it = parsed.find("port"); it != parsed.end() && it->is_number_integer()) {
    const auto port = it->get<std::int64_t>();
    if (port >= 0 && port <= 65535) state.port = static_cast<int>(port);
  }
  if (auto it = parsed.find("routeEnabled"); it != parsed.end() && it->is_boolean()) state.route_enabled = it->get<bool>();
  if (auto it = parsed.find("claudeProvider"); it != parsed.end() && it->is_string()) {
    state.claude_provider = it->get<std::string>();
  }
  if (auto it = parsed.find("desktopProvider"); it != parsed.end() && it->is_string()) {
    state.desktop_provider = it->get<std::string>();
  }
}

namespace {

// Runs the state script when there is a database and a Node.js; a failure, a time-out or
// output that is not JSON leaves the defaults.
void read_cc_switch_files(CcSwitchState& state) {
  const auto dir = cc_switch_data_dir();
  if (!dir) return;
  const fs::path db = *dir / "cc-switch.db";
  if (!is_plain_file(db)) return;
  const auto node = find_node();
  if (!node) return;
  RunOptions options;
  options.env = {{"CORVANE_CC_DB", path_utf8(db)}, {"CORVANE_CC_SETTINGS", path_utf8(*dir / "settings.json")}};
  const RunResult run = run_command_with_timeout(*node, {"--no-warnings", "-e", std::string(cc_switch_state_js())},
                                                 settings().companions.state_script_limit, options);
  if (!run || run->exit_code != 0) return;
  apply_state_output(output_text(run.value()).out, state);
}

}  // namespace

CcSwitchState read_cc_switch_state() {
  CcSwitchState state;
  state.port = settings().companions.default_route_port;
  state.installed = detect_cc_switch_installation().installed;
  state.running = cc_switch_running();
  read_cc_switch_files(state);
  state.port_open = local_port_open(state.port);
  state.provider_mismatch = provider_mismatch(state.claude_provider, state.desktop_provider);
  return state;
}

}  // namespace corvane::companions
