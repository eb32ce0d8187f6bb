#include "companions/network_check.h"

#include "companions/cc_switch_state.h"
#include "companions/companion_scripts.h"
#include "lib/common/json_depth.h"
#include "lib/common/powershell.h"
#include "lib/common/proxy_script.h"
#include "lib/common/settings.h"
#include "platform/os.h"

namespace corvane::companions {
using nlohmann::json;

Result<std::string> network_check_script() {
  const std::string backup = platform::env("LOCALAPPDATA").value_or("") + "\\Corvane\\network-repair\\backup.json";
  auto literal = ps_quote(std::string_view(backup));
  if (!literal) return fail(literal.error());
  std::string script(network_check_ps1());
  const std::string marker = "{{BACKUP}}";
  if (const auto at = script.find(marker); at != std::string::npos) script.replace(at, marker.size(), *literal);
  return script;
}

json merge_network_report(json report, const json& cc_switch) {
  if (!report.is_object() || !cc_switch.is_object()) return report;
  std::int64_t issues = 0;
  if (auto it = report.find("issueCount"); it != report.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    issues = it->get<std::int64_t>();
  }
  for (const auto& [key, value] : cc_switch.items()) report[key] = value;
  const bool route_ready = cc_switch.value("ccSwitchInstalled", false) == true && cc_switch.value("ccSwitchPortOpen", false) == true;
  report["issueCount"] = issues + (route_ready ? 0 : 1);
  return report;
}

Result<json> inspect_network_state() {
  auto script = network_check_script();
  if (!script) return fail(script.error());
  auto output = run_powershell_encoded(*script, settings().companions.network_check_limit);
  if (!output) return fail(output.error());
  const auto line = last_brace_line(*output);
  if (!line) return fail("网络检查没有返回结果");
  auto report = parse_json_checked(*line);
  if (!report) return fail("无法解析网络检查结果：" + report.error());
  return merge_network_report(std::move(*report), to_json(read_cc_switch_state()));
}

}  // namespace corvane::companions
