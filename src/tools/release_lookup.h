#pragma once
// Turning the release list into installed software: choosing a release, looking up the Code
// component of a Claude Desktop version, downloading a package into the cache, and the
// before/after version checks of an installation.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/common/operation_result.h"
#include "lib/common/result.h"
#include "tools/software_release.h"

namespace corvane::tools {

// With a wanted version: exactly that version text or an error. Without: the newest entry of
// the id, or none (also when the service cannot be reached).
Result<std::optional<SoftwareRelease>> find_software_release(const std::string& id,
                                                             const std::optional<std::string>& wanted);

// The claude-desktop-code entry of exactly this version.
Result<SoftwareRelease> fetch_component_release(const std::string& version);

// The download cache name of a release: id-sha256suffix.
std::string release_cache_name(const SoftwareRelease& release);

// The verified package file in the download cache (reused when its digest already matches).
Result<std::filesystem::path> download_release_package(const SoftwareRelease& release);

// A success result when the installed version is already at least the release's.
std::optional<OperationResult> up_to_date_result(const SoftwareRelease& release, const ToolStatus& status);

// Fails a successful result whose detected version did not reach the release's.
OperationResult verify_release_installed(OperationResult result, const std::optional<SoftwareRelease>& release);

}  // namespace corvane::tools
