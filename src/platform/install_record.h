#pragma once
// Where the installer's record says the program is installed: the per-user uninstall entry
// HKEY_CURRENT_USER\<key> and its value InstallLocation, as the installer writes it (the
// program's key is Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane; tests name a
// key of their own).
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::platform {

struct InstallRecord {
  bool kept = false;                              // this system keeps such records (Windows)
  std::optional<std::filesystem::path> location;  // none: no entry, or no location in it
};

InstallRecord read_install_record(const std::string& key);

}  // namespace corvane::platform
