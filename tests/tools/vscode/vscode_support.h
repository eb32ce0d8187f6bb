#pragma once
// A temporary machine for the VS Code tests: known folders in a temporary home, the launcher
// stand-in where the vscode search looks, the object storage on a local HTTPS server, VSIX
// packages made on the spot, and the progress events of a headless application.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/download.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "support/headless_app.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "support/zip_fixture.h"
#include "support/local_server.h"
#include "support/settings_guard.h"
#include "tools/vscode/vscode_cli.h"

namespace corvane::tools::vscode::test {

namespace fs = std::filesystem;

inline constexpr const char* kStorageHost = "bucket.cos.ap-test.myqcloud.com";

// The object storage on a local HTTPS server: fixed answers per path, requests counted per path.
class StorageServer {
 public:
  StorageServer() : server_(true, {kStorageHost}) {
    // One request per connection: a kept-alive idle connection would hold up the server's stop.
    server_.server().set_keep_alive_max_count(1);
    server_.start();
    server_.route_host(kStorageHost, 443);
  }
  void file(const std::string& path, int status, const std::string& body) {
    server_.server().Get(path, [this, status, body](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        paths_.push_back(req.path);
      }
      res.status = status;
      res.set_content(body, "application/octet-stream");
    });
  }
  std::size_t requests() {
    std::lock_guard lock(mutex_);
    return paths_.size();
  }
  std::size_t requests_to(const std::string& path) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(paths_.begin(), paths_.end(), path));
  }

 private:
  corvane::testing::LocalServer server_;
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

// A VSIX: the archive's manifest files and, under extension/, package.json and `files`.
inline std::string vsix_bytes(const std::string& publisher, const std::string& name, const std::string& version,
                              std::vector<corvane::testing::ZipFixtureEntry> files = {}) {
  std::vector<corvane::testing::ZipFixtureEntry> entries{
      {"[Content_Types].xml", "<Types/>"},
      {"extension.vsixmanifest", "<PackageManifest/>"},
      {"extension/package.json",
       nlohmann::json{{"publisher", publisher}, {"name", name}, {"version", version}}.dump()},
  };
  for (auto& f : files) entries.push_back(std::move(f));
  return corvane::testing::zip_bytes(entries);
}

class VscodeTest : public ::testing::Test {
 protected:
  VscodeTest() {
    platform::prepare_process_environment();
    settings().models.object_storage_host = kStorageHost;
    settings().common.runner_poll_interval = std::chrono::milliseconds(10);
    bin_ = env_.root() / "bin";
    fs::create_directories(bin_);
    env_.set("PATH", path_utf8(bin_));
    env_.set("ProgramFiles", path_utf8(env_.root() / "pf"));
    env_.set("ProgramFiles(x86)", path_utf8(env_.root() / "pf86"));
    env_.set("VSCODE_PORTABLE", std::nullopt);
    settings().tools.drive_roots = {path_utf8(env_.root() / "drives" / "C" / "")};
    // where.exe and reg.exe as a test places them in bin: Windows' own search would find the
    // system's copies before any on the Path.
    settings().common.where_program = path_utf8(bin_ / "where.exe");
    settings().tools.reg_program = path_utf8(bin_ / "reg.exe");
  }

  fs::path install_dir() const { return env_.localappdata() / "Programs/Microsoft VS Code"; }
  fs::path launcher_path() const { return install_dir() / "bin/code.cmd"; }
  // The launcher stand-in at the first vscode candidate of a user installation.
  corvane::testing::Standin place_code(const nlohmann::json& script = nlohmann::json::object()) const {
    return corvane::testing::Standin::place(launcher_path(), script);
  }
  fs::path extensions() const { return env_.home() / ".vscode/extensions"; }
  fs::path user_settings() const { return env_.appdata() / "Code/User/settings.json"; }

  // An installed copy: <extensions>/<folder>/package.json.
  fs::path copy(const std::string& folder, const std::string& publisher, const std::string& name,
                const std::string& version) const {
    const fs::path dir = extensions() / folder;
    corvane::testing::write_file(dir / "package.json",
                                 nlohmann::json{{"publisher", publisher}, {"name", name}, {"version", version}}.dump());
    return dir;
  }

  std::string sha_of(const std::string& bytes) const {
    const auto p = env_.root() / "digest.tmp";
    corvane::testing::write_file(p, bytes);
    std::string sha = *sha256_file(p);
    fs::remove(p);
    return sha;
  }
  // Serves `bytes` as the package and makes their digest the expected one.
  void serve(FixedPackage& package, const std::string& bytes, int status = 200) {
    server_.file(percent_decode(package.url_path), status, bytes);
    package.sha256 = sha_of(bytes);
  }
  std::size_t requests_for(const FixedPackage& package) { return server_.requests_to(percent_decode(package.url_path)); }

  // The stages and messages of the progress events so far.
  static std::vector<VscodeProgress> progress(corvane::testing::HeadlessApp& app) {
    std::vector<VscodeProgress> out;
    for (const auto& e : app.desktop().events()) {
      if (e.name != kProgressEvent) continue;
      const auto payload = nlohmann::json::parse(e.payload_json);
      out.push_back({payload.at("stage").get<std::string>(), payload.at("message").get<std::string>()});
    }
    return out;
  }
  static std::vector<std::string> messages(corvane::testing::HeadlessApp& app) {
    std::vector<std::string> out;
    for (const auto& p : progress(app)) out.push_back(p.stage + " " + p.message);
    return out;
  }

  corvane::testing::SettingsGuard settings_guard_;
  corvane::testing::TempEnv env_;
  StorageServer server_;
  fs::path bin_;
};

}  // namespace corvane::tools::vscode::test
