#pragma once
// A temporary home for one test: HOME, USERPROFILE, APPDATA, LOCALAPPDATA, XDG_* and the
// temporary-folder variables all point into a fresh folder, restored afterwards.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace corvane::testing {

class TempEnv {
 public:
  TempEnv();
  ~TempEnv();
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  // The folders as the system names them, in its own separators.
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path appdata() const { return root_ / "home" / "AppData" / "Roaming"; }
  std::filesystem::path localappdata() const { return root_ / "home" / "AppData" / "Local"; }
  std::filesystem::path tmp() const { return root_ / "tmp"; }

  // Sets (or with nullopt unsets) a variable for the rest of this test.
  void set(const std::string& name, std::optional<std::string> value);
  // HTTPS requests of this test go through the proxy at `url` (both spellings; no exceptions).
  void proxy_https_through(const std::string& url);
  // The folder the program takes for the Windows system folder for the rest of this test
  // (CommonSettings::test_system_folder; empty: the system's own).
  void set_system_folder(const std::filesystem::path& folder);

 private:
  std::filesystem::path root_;
  std::string saved_system_folder_;
  std::filesystem::path saved_machine_data_;
  std::string saved_task_mutex_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// A new owner-only folder under CORVANE_TEST_TMP (or the system's temporary folder as the
// process started, never a TempEnv's), its name `prefix` and random letters; never one that
// stood there before.
std::filesystem::path fresh_test_folder(const std::string& prefix);

// Writes a file, creating its folders.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

}  // namespace corvane::testing
