#pragma once
// The proxy residue operations: inspect, clean the chosen items, restore a backup. Each runs
// one request of the proxy repair library through run_proxy_script, one operation at a time
// in the process (a busy lock refuses at once). The last inspection's actions, which hold
// unmasked values, stay here; the page names only item ids.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane::proxy_repair {

// The library: this program's inspection and clean-up text followed by the shared
// elevation functions.
std::string proxy_repair_library();
// The first part alone (proxy_repair_library.ps1).
std::string_view proxy_repair_own_text();

// "<pid>-<nanoseconds since 1970>-<counter>", the counter rising by one per id.
std::string new_scan_id();

Result<nlohmann::json> inspect_proxy_items();
Result<nlohmann::json> clean_proxy_items(const std::string& scan_id, const std::vector<std::string>& item_ids);
Result<nlohmann::json> restore_proxy_backup(const std::string& backup_id);

}  // namespace corvane::proxy_repair
