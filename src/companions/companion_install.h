#pragma once
// Installing and removing CC Switch (MSI package, silent, with a verbose log; removal through
// Windows Installer, elevated) and Clash Verge (setup program and its uninstaller, elevated).
// Expected failures are OperationResults with `ok` false; an error text means a step could not
// be carried out at all.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/elevated_copy.h"
#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane::companions {

// An exit code as the signed number Windows shows (0xC0000005 is -1073741819).
std::string signed_code(std::uint32_t code);

// CC Switch's installer exit codes: none for 0 and 3010 (installed: detect again), else the
// failure text.
std::optional<std::string> cc_switch_install_failure(std::uint32_t code);
// Whether an uninstall exit code means removed (0, 1605, 3010); others fail with
// cc_switch_uninstall_failure_text.
bool cc_switch_uninstall_succeeded(std::uint32_t code);
std::string cc_switch_uninstall_failure_text(std::uint32_t code);
// Clash Verge's setup exit codes: none for 0, else the failure text (1223: declined).
std::optional<std::string> clash_verge_install_failure(std::uint32_t code);
std::string clash_verge_uninstall_failure_text(std::uint32_t code);

// The elevated script (tagged "cc-switch-install") that runs msiexec on a checked copy of the
// verified package (elevated_verified_script) into `target` with `msiexec` (the system
// folder's), its log written to `log` after whatever stood there is removed.
Result<std::string> cc_switch_installer_script(const VerifiedFile& msi, const std::filesystem::path& target,
                                               const std::filesystem::path& log, const std::filesystem::path& msiexec);
// <ProgramData>\Corvane\cc-switch-install.log: in the folder the elevated script takes for the
// administrators (which the user may read), never in the user's temporary folder, where a link
// could turn the elevated log into a write anywhere. None when ProgramData is unknown.
std::optional<std::filesystem::path> cc_switch_install_log();

// <ProgramData>\Corvane\Clash Verge\Uninstall.exe: the uninstaller of a Clash Verge installed
// into the install root, copied there by the elevated setup script right after the setup, in a
// folder only the administrators may change. None when ProgramData is unknown.
std::optional<std::filesystem::path> clash_verge_kept_uninstaller();
// The elevated script (tagged "corvane-clash-verge-setup"): the checked copy of the setup run
// with /S /D=<target> (elevated_verified_script), then its Uninstall.exe kept as above.
Result<std::string> clash_verge_setup_script(const VerifiedFile& setup, const std::filesystem::path& target);
// The elevated script (tagged "corvane-clash-verge-uninstall") that runs the kept uninstaller
// silently for `install_folder` and removes it after an exit code 0; exit 4 when it is missing
// or not the administrators' or the system's own.
Result<std::string> clash_verge_kept_uninstall_script(const std::filesystem::path& install_folder);

// The verified fixed packages of this build in the download cache.
Result<std::filesystem::path> cc_switch_package();
Result<std::filesystem::path> clash_verge_package();

// The braced product code of the first uninstall entry matching the pattern, or none.
Result<std::optional<std::string>> msi_product_code(std::string_view pattern);
bool is_product_code(std::string_view text);

// Detects `detect` again every pause while it is not installed, at most `redetect_count`
// more times; the last detection.
ToolStatus detect_until_installed(const std::function<ToolStatus()>& detect);

Result<OperationResult> install_cc_switch_package(const std::optional<std::string>& wanted);
Result<OperationResult> uninstall_cc_switch_package();

ToolStatus detect_clash_verge_installation();
Result<OperationResult> install_clash_verge_package(const std::optional<std::string>& wanted);
Result<OperationResult> uninstall_clash_verge_package();

}  // namespace corvane::companions
