#pragma once
// The maker's release list: fetched afresh on every call, read strictly and validated whole.
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"
#include "tools/software_release.h"

namespace corvane::tools {

// None: the service answered 404 (it offers no release module). Otherwise the validated
// entries in the service's order, without codex, claude and claude-desktop-code.
using ReleaseList = std::optional<std::vector<SoftwareRelease>>;
Result<ReleaseList> fetch_software_releases();

// The list's URL with its query (variants=1, corvaneVersion=<this build's version>).
std::string release_list_url();

// Reads and validates one answer body of the list (after the status was accepted).
Result<std::vector<SoftwareRelease>> read_release_list_body(const std::string& body);

// The work of get_software_releases: {"ok": true, "releases": [...]} or an error text.
Result<nlohmann::ordered_json> list_software_releases();

}  // namespace corvane::tools
