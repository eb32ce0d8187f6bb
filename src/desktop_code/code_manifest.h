#pragma once
// The Claude Code version the installed Claude Desktop expects, and the official SHA-256 of
// its compressed Windows x64 payload, as Claude Desktop's own build scripts in `app.asar`
// carry them (a release manifest written as `JSON.parse('…')`).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/result.h"

namespace corvane::desktop_code {

struct DesktopCodeManifest {
  std::string version;   // three dot-separated groups of 1 to 10 ASCII digits
  std::string checksum;  // 64 lowercase hexadecimal digits (claude.exe.zst)
  bool operator==(const DesktopCodeManifest&) const = default;
};

// The official release base the embedded manifest must name (no trailing "/").
std::string code_release_base();

// Exactly three dot-separated groups of 1 to 10 ASCII digits ("0.0.0" passes).
bool is_code_version(std::string_view text);

// Exactly 64 hexadecimal digits of either case.
bool is_sha256_text(std::string_view text);

// The manifest in one build script: none when the script names none, an error when it names
// a broken one or two different ones.
Result<std::optional<DesktopCodeManifest>> extract_code_manifest(std::string_view script);

// Locates app.asar under Claude Desktop's install location and reads the manifest from its
// `.vite/build/index*.js` scripts (each read alone, within the limits).
Result<DesktopCodeManifest> read_desktop_code_manifest(const std::filesystem::path& install_location);

}  // namespace corvane::desktop_code
