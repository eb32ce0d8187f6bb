#pragma once
// The work of install_tool for every id but `claude`: a listed release, else the package
// fixed in this build (Node.js falling back to winget), or npm for Codex. Every success is
// confirmed by detecting the tool again.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/common/operation_result.h"
#include "lib/common/result.h"
#include "tools/software_release.h"

namespace corvane {
struct AppHandle;
}

namespace corvane::tools {

// Never an error text: every failure is a result with `ok` false. `root` is never empty.
OperationResult install_tool_by_id(const AppHandle& handle, const std::string& id,
                                   const std::optional<std::string>& wanted, const std::filesystem::path& root);

// The flow of a listed release: up to date, else the package of the release, verified.
Result<OperationResult> install_from_release(const AppHandle& handle, const std::string& id,
                                             const std::filesystem::path& root, const SoftwareRelease& release);

}  // namespace corvane::tools
