#pragma once
// The compressed Claude Code package (`claude.exe.zst`): where it comes from (a test build's
// own package, else the release service and the download cache) and its decoding into a
// staging folder, checked before it is handed to the installation.
#include <cstdint>
#include <filesystem>

#include "desktop_code/code_install.h"
#include "desktop_code/code_manifest.h"
#include "lib/app_handle.h"
#include "lib/common/result.h"

namespace corvane::desktop_code {

// The path of the compressed package for the manifest's version.
Result<std::filesystem::path> resolve_code_payload(const AppHandle& app, const DesktopCodeManifest& manifest);

// Decodes the Zstandard stream in `package` into the new file `out` (an 8 KiB output buffer),
// stopping one byte past `limit`; answers the number of bytes written, or
// "组件解压失败：" + the reason (a damaged, truncated or foreign stream).
Result<std::uint64_t> decode_code_package(const std::filesystem::path& package, const std::filesystem::path& out,
                                          std::uint64_t limit);

// Decodes the package into `<source>/<version>/claude.exe`, checks it and installs it.
Result<DesktopCodeResult> fetch_code_payload(const std::filesystem::path& source, const DesktopCodeManifest& manifest,
                                             const std::filesystem::path& package, const std::filesystem::path& base);

}  // namespace corvane::desktop_code
