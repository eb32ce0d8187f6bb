#pragma once
// The video MCP package's manifest `Release`: the one built into the program, the update
// manifest and the installed state `installed.json` of a component folder, with its checks
// and the file-by-file verification of an installed version.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/result.h"

namespace corvane::mcp {

inline constexpr std::string_view kVideoId = "corvane-video";
inline constexpr std::string_view kVideoScript = "dist/index.js";
inline constexpr std::string_view kVideoCheckScript = "dist/check.mjs";

struct Release {
  std::string id;
  std::string version;
  std::string sha256;
  std::string download_url;
  std::map<std::string, std::string> files;  // path -> SHA-256, in byte order of the paths
};

// A Release from JSON text: an object with the five keys (each once, of its type); further
// keys are ignored. None when the text does not read.
std::optional<Release> parse_release(std::string_view text);
// installed.json's form: compact, keys id, version, sha256, downloadUrl, files.
std::string release_text(const Release& release);

// The manifest and archive of this build (McpSettings may replace them). A manifest that does
// not read stops the work by an exception ("bundled MCP manifest").
Release builtin_video_release();
std::string_view builtin_video_archive();

// Source, version form, file layout (the built-in one's paths) and digests.
Status validate_video_release(const Release& release);

// The release installed in a component folder: installed.json readable, valid, and its
// version folder holding the server script; otherwise none.
std::optional<Release> read_installed_release(const std::filesystem::path& root);
// Every listed file of the version folder has its listed SHA-256 (extra files are ignored).
Status verify_component_files(const std::filesystem::path& folder, const Release& release);
// The installed release when every file of its version folder also verifies: a damaged copy
// counts as not installed (the status says so, and an install replaces it).
std::optional<Release> read_intact_release(const std::filesystem::path& root);
// Replaces installed.json through a temporary sibling.
Status write_installed_release(const std::filesystem::path& root, const Release& release);

// The version folder of a release in a component folder, and its server script.
std::filesystem::path version_folder(const std::filesystem::path& root, const Release& release);
std::filesystem::path video_script(const std::filesystem::path& root, const Release& release);

}  // namespace corvane::mcp
