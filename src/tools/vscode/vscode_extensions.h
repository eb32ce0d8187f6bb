#pragma once
// VS Code's per-user extensions folder read without VS Code: the installed copies of one
// extension, the dotted version rule of extensions, and installing a VSIX package through the
// launcher with an unpacking fallback into the extensions folder.
#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.h"
#include "lib/common/result.h"

namespace corvane::tools::vscode {

struct ExtensionCopy {
  std::filesystem::path folder;
  std::string version;
};

// <profile>/.vscode/extensions; none when the system names no profile folder.
std::optional<std::filesystem::path> vscode_extensions_dir();

// The copies of `extension_id` (ASCII case ignored) in listing order; folders named in
// .obsolete are left out unless `include_obsolete`. Never fails.
std::vector<ExtensionCopy> scan_vscode_extensions(std::string_view extension_id, bool include_obsolete);

// Leading digits of every dotted part, missing parts 0 (a part over 64 bits counts 0).
std::strong_ordering compare_dotted_versions(std::string_view a, std::string_view b);

// The version no other copy exceeds (the later of equals); none for an empty list.
std::optional<std::string> highest_extension_version(const std::vector<ExtensionCopy>& copies);
bool has_extension_version_at_least(const std::vector<ExtensionCopy>& copies, std::string_view minimum);

// The fallback's unpacking alone: the package's `extension/` folder staged beside the
// extensions folder, swapped in as <extension_id>-<version> (the old copy set aside and put
// back on failure), and the target's .obsolete key cleared. One unpack at a time per process.
Status unpack_vsix_package(const std::filesystem::path& package, std::string_view extension_id,
                           std::string_view version);

// Installs the package through the launcher; when that fails or leaves no copy of at least
// `version`, unpacks its `extension/` folder into <extension_id>-<version> itself.
Status install_vsix_files(const AppHandle& app, const std::filesystem::path& launcher,
                          const std::filesystem::path& package, std::string_view display_name,
                          std::string_view extension_id, std::string_view version);

}  // namespace corvane::tools::vscode
