#pragma once
// The quick, read-only network report: proxy settings and programs (one fixed PowerShell
// script) and CC Switch's route, with a count of issues.
#include <string>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane::companions {

// The fixed script with the backup file's path as its one literal.
Result<std::string> network_check_script();

// Adds CC Switch's state to the script's report and counts its route as an issue unless
// CC Switch is installed with its port open.
nlohmann::json merge_network_report(nlohmann::json report, const nlohmann::json& cc_switch);

Result<nlohmann::json> inspect_network_state();

}  // namespace corvane::companions
