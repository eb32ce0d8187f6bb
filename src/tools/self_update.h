#pragma once
// The program's own update: the check that offers a newer published version, and the
// download that verifies the installer, starts it and ends the program shortly after.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/common/result.h"

namespace corvane::tools {

inline constexpr const char* kUpdateProgressEvent = "corvane:update-progress";

// {"manifest": {...}, "ok": true} (sorted keys) or an error text.
Result<nlohmann::json> check_self_update(const std::string& running_version);

// The legacy manifest's URL on the update host.
std::string legacy_manifest_url();

// {"installerPid", "message", "ok", "silent"} or an error text. A second call while one runs
// is refused.
Result<nlohmann::json> download_self_update(const nlohmann::json& manifest, const AppHandle& app);

// downloaded * 100 / total (the product saturating), 0 while the total is unknown.
std::uint64_t update_percent(std::uint64_t downloaded, std::uint64_t total);

// The version text the program runs as (from the built-in configuration).
std::string running_version(const AppHandle& app);

}  // namespace corvane::tools
