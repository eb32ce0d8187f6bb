#pragma once
// Set-up shared by the installer tests: a temporary machine with an install root, the
// stand-in powershell.exe under WINDIR, a user Path of the test's own (on Windows a registry
// key of its own under HKCU\Software), and the object storage (plus the release service) on a
// local HTTPS server.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/common/download.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/os.h"
#include "platform/user_path.h"
#include "support/settings_guard.h"
#include "support/standin.h"
#include "support/temp_env.h"
#include "support/release_service_support.h"
#include "tools/software_release.h"

namespace corvane::tools::test {

class InstallerTest : public ::testing::Test {
 protected:
  InstallerTest() {
    platform::prepare_process_environment();
    settings().models.object_storage_host = kStorageHost;
    settings().common.runner_poll_interval = std::chrono::milliseconds(10);
    settings().common.proxy_script_poll_interval = std::chrono::milliseconds(10);
    bin_ = env_.root() / "bin";
    std::filesystem::create_directories(bin_);
    env_.set("PATH", path_utf8(bin_));
    env_.set("ProgramFiles", path_utf8(env_.root() / "pf"));
    env_.set("ProgramFiles(x86)", path_utf8(env_.root() / "pf86"));
    settings().tools.drive_roots = {path_utf8(env_.root() / "drives" / "C" / "")};
    // where.exe and reg.exe as a test places them in bin: Windows' own search would find the
    // system's copies before any on the Path.
    settings().common.where_program = path_utf8(bin_ / "where.exe");
    settings().tools.reg_program = path_utf8(bin_ / "reg.exe");
    powershell_.emplace(corvane::testing::place_powershell(env_));
    // The suites' processes run side by side in one Windows user's registry.
    settings().tools.user_path_key = "Software\\Corvane tests\\" + path_utf8(env_.root().filename());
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

  // The user Path before the code under test runs (Windows; the stand-in scripts keep none).
  void seed_user_path(const std::vector<std::string>& entries) {
    seeded_ = entries;
    if (!platform::user_path_in_registry()) return;
    std::string text;
    for (const auto& e : entries) text += (text.empty() ? "" : ";") + e;
    ASSERT_TRUE(platform::write_user_path(settings().tools.user_path_key, {text, true}).ok());
  }
  // The folders the code added to the user Path: those handed to the stand-in's add script,
  // or on Windows the entries now in the registry that were not seeded.
  std::vector<std::string> user_path_added() const {
    std::vector<std::string> out;
    if (!platform::user_path_in_registry()) {
      for (const auto& c : runs_of("corvane-user-path-add")) out.push_back(c.var("CORVANE_PATH").value_or(""));
      return out;
    }
    for (const auto& e : user_path_entries())
      if (std::find(seeded_.begin(), seeded_.end(), e) == seeded_.end()) out.push_back(e);
    return out;
  }
  // The folders the code removed: those handed to the remove script, or on Windows the seeded
  // entries no longer in the registry.
  std::vector<std::string> user_path_removed() const {
    std::vector<std::string> out;
    if (!platform::user_path_in_registry()) {
      for (const auto& c : runs_of("corvane-user-path-remove")) out.push_back(c.var("CORVANE_PATH").value_or(""));
      return out;
    }
    const auto now = user_path_entries();
    for (const auto& e : seeded_)
      if (std::find(now.begin(), now.end(), e) == now.end()) out.push_back(e);
    return out;
  }
  // The entries of this test's user Path in the registry (Windows).
  std::vector<std::string> user_path_entries() const {
    std::vector<std::string> out;
    auto value = platform::read_user_path(settings().tools.user_path_key);
    EXPECT_TRUE(value.ok()) << value.error();
    if (!value) return out;
    std::size_t start = 0;
    const std::string& text = value->text;
    while (start < text.size()) {
      std::size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

  // The install root as the tool search finds it (install-root.txt).
  void save_root() const { corvane::testing::write_file(env_.appdata() / "Corvane/install-root.txt", path_utf8(root_)); }

  // First made, last gone: every setting a test or a member changed is put back.
  corvane::testing::SettingsGuard settings_guard_;
  corvane::testing::TempEnv env_;
  ReleaseServer server_;
  std::filesystem::path bin_;
  std::filesystem::path root_ = env_.root() / "Tools";

 private:
  std::vector<std::string> seeded_;
  std::optional<corvane::testing::Standin> powershell_;
};

}  // namespace corvane::tools::test
