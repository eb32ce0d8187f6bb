#pragma once
// A temporary machine for the VS Code tests: known folders in a temporary home, the launcher
// stand-in where the vscode search looks, the object storage on a local HTTPS server, VSIX
// packages made on the spot, and the progress events of a headless application.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/download.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "support/headless_app.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "support/zip_fixture.h"
#include "tools/release_service_support.h"
#include "tools/vscode/vscode_cli.h"

namespace corvane::tools::vscode::test {

namespace fs = std::filesystem;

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
    settings().models.object_storage_host = tools::test::kStorageHost;
    settings().common.runner_poll_interval = std::chrono::milliseconds(10);
    bin_ = env_.root() / "bin";
    fs::create_directories(bin_);
    env_.set("PATH", bin_.string());
    env_.set("ProgramFiles", (env_.root() / "pf").string());
    env_.set("ProgramFiles(x86)", (env_.root() / "pf86").string());
    env_.set("VSCODE_PORTABLE", std::nullopt);
    settings().tools.drive_roots = {(env_.root() / "drives/C/").string()};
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
    server_.file(percent_decode(package.url_path).substr(1), status, bytes);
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

  corvane::testing::TempEnv env_;
  tools::test::ReleaseServer server_;
  fs::path bin_;
};

}  // namespace corvane::tools::vscode::test
