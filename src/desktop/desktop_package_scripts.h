#pragma once
// The PowerShell texts of installing, switching and removing the Claude Desktop package:
// the elevated scripts, the launcher that elevates them, and the signature check. Every value
// enters a script only as a single-quoted literal (ps_quote).
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/elevated_log.h"
#include "lib/common/result.h"

namespace corvane {

inline constexpr const char* kDesktopPublisher = "Anthropic, PBC";

// The path's text without a Windows verbatim prefix ("\\?\UNC\" becomes "\\", "\\?\" goes).
std::string plain_path_text(const std::filesystem::path& path);

// Installs the package, with the removal of the installed package first when switching.
Result<std::string> desktop_install_script(const std::filesystem::path& package, const ElevatedLog& log,
                                           bool switching);
Result<std::string> desktop_uninstall_script(const ElevatedLog& log);

// Starts the encoded script elevated and ends with its exit code (1223: elevation declined).
Result<std::string> desktop_launcher_script(std::string_view encoded_script);

// Fails unless the package's Authenticode signature is valid and its signer's common name or
// organisation equals the publisher exactly.
Result<std::string> desktop_signature_script(const std::filesystem::path& package);

}  // namespace corvane
