#pragma once
// VS Code for the current user from the vendor's user installer: obtained (release entry,
// <root>/cache, the object storage, else the vendor's update host) through a client of its own
// (user agent "Corvane"), checked by SHA-256 and its Microsoft signature, run silently into
// the target, its bin folder put on the Path and a desktop shortcut made.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/common/result.h"
#include "tools/software_release.h"

namespace corvane::tools {

// `target` is <install root>/VSCode.
Result<std::string> install_vscode_setup(const std::filesystem::path& target, const std::optional<SoftwareRelease>& release);

// "Visual Studio Code.lnk" on the user's desktop for the first Code.exe candidate; answers the
// shortcut's path (the script's last output line).
Result<std::string> create_vscode_shortcut();

// The installer's switches for a target folder, in order.
std::vector<std::string> vscode_installer_switches(const std::filesystem::path& target);
// The signature check of an installer file (tagged corvane-vscode-signature).
Result<std::string> vscode_signature_script(const std::filesystem::path& installer);
const std::string& vscode_shortcut_script();

}  // namespace corvane::tools
