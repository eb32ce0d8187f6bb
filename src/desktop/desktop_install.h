#pragma once
// Installing, switching, repairing and removing the Claude Desktop package. Both run one
// elevated PowerShell script the user confirms, then wait until Windows reports the outcome;
// an installation ends with the setup after installation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.h"
#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane {

// The work of install_claude_desktop: an OperationResult, or an error text that rejects.
Result<OperationResult> install_desktop_package(const AppHandle& app, const std::optional<std::string>& installer_path,
                                                const std::optional<std::string>& expected_version);

// The work of uninstall_claude_desktop.
Result<OperationResult> uninstall_claude_desktop_package();

// The failure of a launcher that ended with `code` (not 0), from the elevated script's log.
OperationResult install_exit_failure(std::uint32_t code, std::string_view log);
OperationResult uninstall_exit_failure(std::uint32_t code, std::string_view log);

}  // namespace corvane
