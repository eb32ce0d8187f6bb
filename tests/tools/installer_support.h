#pragma once
// Set-up shared by the installer tests: a temporary machine with an install root, the
// stand-in powershell.exe under WINDIR, and the object storage (plus the release service) on
// a local HTTPS server.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/download.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "support/release_service_support.h"
#include "tools/software_release.h"

namespace corvane::tools::test {

class InstallerTest : public ::testing::Test {
 protected:
  InstallerTest() : saved_models_(settings().models), saved_common_(settings().common) {
    platform::prepare_process_environment();
    settings().models.object_storage_host = kStorageHost;
    settings().common.runner_poll_interval = std::chrono::milliseconds(10);
    settings().common.proxy_script_poll_interval = std::chrono::milliseconds(10);
    bin_ = env_.root() / "bin";
    std::filesystem::create_directories(bin_);
    env_.set("PATH", bin_.string());
    env_.set("ProgramFiles", (env_.root() / "pf").string());
    env_.set("ProgramFiles(x86)", (env_.root() / "pf86").string());
    settings().tools.drive_roots = {(env_.root() / "drives/C/").string()};
    powershell_.emplace(corvane::testing::place_powershell(env_));
  }
  ~InstallerTest() override {
    settings().models = saved_models_;
    settings().common = saved_common_;
  }

  const corvane::testing::Standin& powershell() const { return *powershell_; }
  // Serves `bytes` as the fixed package `file` and makes its digest the expected one.
  void serve_package(FixedPackage& package, const std::string& bytes) {
    server_.file(served_path(package).substr(1), 200, bytes);
    package.sha256 = sha_of(bytes);
  }
  // The package's path as the server sees it (decoded).
  static std::string served_path(const FixedPackage& package) { return percent_decode(package.url_path); }
  std::string sha_of(const std::string& bytes) {
    const auto p = env_.root() / "digest.tmp";
    corvane::testing::write_file(p, bytes);
    std::string sha = *sha256_file(p);
    std::filesystem::remove(p);
    return sha;
  }
  // A release entry of the release service for `id` whose package is `bytes`.
  SoftwareRelease release_of(const std::string& id, const std::string& file, const std::string& bytes) {
    server_.file(file, 200, bytes);
    return *read_software_release(release_entry(id, "9.9.9", file, sha_of(bytes)));
  }
  // The recorded runs of the stand-in PowerShell whose script has this tag.
  std::vector<corvane::testing::StandinCall> runs_of(const std::string& tag) const {
    std::vector<corvane::testing::StandinCall> out;
    for (auto& c : powershell().calls())
      if (c.script_name == tag) out.push_back(c);
    return out;
  }

  // The install root as the tool search finds it (install-root.txt).
  void save_root() const { corvane::testing::write_file(env_.appdata() / "Corvane/install-root.txt", root_.string()); }

  corvane::testing::TempEnv env_;
  ReleaseServer server_;
  std::filesystem::path bin_;
  std::filesystem::path root_ = env_.root() / "Tools";

 private:
  ModelSettings saved_models_;
  CommonSettings saved_common_;
  std::optional<corvane::testing::Standin> powershell_;
};

}  // namespace corvane::tools::test
