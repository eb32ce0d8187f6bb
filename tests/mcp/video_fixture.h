#pragma once
// Small video packages of the seven paths of the real one, made into the program's built-in
// package through McpSettings, and the folders the video component uses in a test home.
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_handle.h"
#include "lib/common/settings.h"
#include "lib/dispatch.h"
#include "mcp/claude_json.h"
#include "mcp/video_release.h"
#include "support/temp_env.h"
#include "support/zip_fixture.h"

namespace corvane::testing {

inline const std::vector<std::string> kVideoPaths = {"dist/index.js", "dist/check.mjs",  "package.json",   "fixtures/demo.mp4",
                                                     "NOTICE.txt",    "LICENSE-MCP.txt", "LICENSE-ZOD.txt"};

struct VideoPackage {
  std::map<std::string, std::string> files;
  std::string archive;
  mcp::Release release;
};

inline std::string video_download_url(const std::string& version) {
  return "https://" + settings().models.object_storage_host + "/%E7%8E%AF%E5%A2%83/corvane-video-" + version + ".zip";
}

// The package's release; `files` replaces the content of the paths it names.
inline VideoPackage video_package(const std::string& version, const std::map<std::string, std::string>& files = {}) {
  VideoPackage out;
  std::vector<ZipFixtureEntry> entries;
  for (const auto& path : kVideoPaths) {
    auto given = files.find(path);
    out.files[path] = given != files.end() ? given->second : path + " of " + version + "\n";
    entries.push_back({path, out.files[path]});
  }
  out.archive = zip_bytes(entries);
  out.release.id = "corvane-video";
  out.release.version = version;
  out.release.sha256 = mcp::sha256_hex(out.archive);
  out.release.download_url = video_download_url(version);
  for (const auto& [path, content] : out.files) out.release.files[path] = mcp::sha256_hex(content);
  return out;
}

inline std::string manifest_text(const mcp::Release& release) {
  return nlohmann::json::parse(mcp::release_text(release)).dump(2);
}

// The package becomes the program's built-in one.
inline void use_as_builtin(const VideoPackage& package) {
  settings().mcp.video_package = package.archive;
  settings().mcp.video_manifest = manifest_text(package.release);
}

inline std::filesystem::path default_video_root(const TempEnv& env) {
  return env.localappdata() / "Corvane/mcp/corvane-video";
}
inline std::filesystem::path video_root_file(const TempEnv& env) { return env.appdata() / "Corvane/mcp-video-root.txt"; }

// Every name in a folder (none when it does not exist), sorted.
inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every file under a folder (links not followed) by its relative path, with its bytes; a
// plain file is the one entry "".
inline std::map<std::string, std::string> tree_bytes(const std::filesystem::path& at) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  if (fs::symlink_status(at).type() == fs::file_type::regular) {
    out[""] = read_file(at);
    return out;
  }
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(at, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->symlink_status().type() == fs::file_type::regular) {
      out[fs::relative(it->path(), at).string()] = read_file(it->path());
    }
  }
  return out;
}

// Flips the bits of the file's first byte.
inline void change_one_byte(const std::filesystem::path& file) {
  std::string bytes = read_file(file);
  bytes.at(0) = static_cast<char>(bytes[0] ^ 0x20);
  write_file(file, bytes);
}

// One call through the dispatcher, as the page makes it; waits for its answer.
inline platform::Reply invoke_command(const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
  auto promise = std::make_shared<std::promise<platform::Reply>>();
  auto future = promise->get_future();
  AppHandle app;
  const bool accepted = invoke_handler(app, platform::CommandCall{"main", name, args.dump(), [promise](platform::Reply r) {
                                                                    promise->set_value(std::move(r));
                                                                  }});
  if (!accepted) return platform::Reply::error("not a command: " + name);
  if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) return platform::Reply::error("no answer");
  return future.get();
}

}  // namespace corvane::testing
