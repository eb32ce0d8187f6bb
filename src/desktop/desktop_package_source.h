#pragma once
// Where a Claude Desktop package comes from and whether it may be installed: the package in
// the user's Downloads folder, the package fixed in this build, the known digests and the
// signature check.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/result.h"

namespace corvane {

inline constexpr const char* kBuiltinDesktopVersion = "1.46388.4.0";
inline constexpr const char* kTestPackageVersion = "2.31226.1.0";
inline constexpr const char* kTestPackageName = "Claude-2.31226.1.0.msix";

// The folder's packages: "claude-*" files with the extension msix (any letter case), oldest
// first by last write, those whose time cannot be read before all others.
std::vector<std::filesystem::path> find_msix_in_dir(const std::filesystem::path& folder);

// The newest package in USERPROFILE\Downloads, or an empty path.
std::filesystem::path newest_downloaded_package();

// Claude.msix in the download cache, fetched from the object-storage host when missing.
Result<std::filesystem::path> download_desktop_package();

// Whether the digest (64 hex digits, case ignored) is one of the two known package digests.
bool is_known_package_digest(std::string_view digest);
// The known digest of a test version's package ("" for other versions).
std::string test_version_digest(std::string_view version);

Status verify_desktop_package_signature(const std::filesystem::path& package);

}  // namespace corvane
