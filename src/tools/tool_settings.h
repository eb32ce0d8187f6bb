#pragma once
// Settings of tool detection, releases and self-update, with production values.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/install_settings.h"

namespace corvane {

// A package fixed in this build: its file name, its URL path on the object-storage host
// (ModelSettings::object_storage_host) and its SHA-256.
struct FixedPackage {
  std::string file_name;
  std::string url_path;
  std::string sha256;
};

struct ToolSettings {
  // Drive roots searched for the default install root and the `cc…` folder scan, in order.
  std::vector<std::string> drive_roots = {"D:\\", "C:\\"};

  // Time limits of the detection probes, in seconds.
  int probe_timeout_seconds = 15;       // each --version, reg.exe query, where.exe, npm prefix
  int uninstall_scan_timeout_seconds = 30;
  // The program that reads the registry for the search: the system's reg.exe (on Windows the
  // system folder's copy comes first, so tests point this at a stand-in).
  std::string reg_program = "reg.exe";

  // Pause and limit of waiting for a tool to appear or disappear after an install or removal.
  std::chrono::milliseconds wait_poll_interval{500};
  std::chrono::milliseconds wait_deadline{20000};

  // Installing, updating and removing through winget and npm.
  InstallSettings install;

  // The release service and the legacy update manifest (served over HTTPS from this host).
  std::string update_host = "update.corvane.com";
  std::string release_list_path = "/corvane-api/software-releases";
  std::string legacy_manifest_name = "corvane-latest.json";
  int release_list_timeout_seconds = 10;
  int component_timeout_seconds = 15;
  int legacy_manifest_timeout_seconds = 10;
  std::size_t release_body_limit = 262144;  // larger answers are refused

  // Where release packages may come from: object-storage hosts look like
  // <bucket>.<service>.<region>.<domain0>.<domain1>; Claude Desktop also from the vendor host.
  std::string object_storage_service_label = "cos";
  std::string object_storage_domain_first = "myqcloud";
  std::string object_storage_domain_second = "com";
  std::string vendor_download_host = "downloads.claude.ai";

  // The self-update: the installer mode name shared with the front end's update dialog (the
  // update runs the program's own NSIS setup, Corvane-Setup-<version>.exe, unattended), the
  // installer's arguments (silent, over the installed copy, start Corvane when done), the delay
  // before the program ends and the hook that ends it.
  std::string update_mode = "nsis-silent-installer";
  std::vector<std::string> installer_arguments = {"/S", "/UPDATE", "/R"};
  // The installer's uninstall entry under HKEY_CURRENT_USER: its InstallLocation is where the
  // update installs (tests name a key of their own).
  std::string install_record_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvane";
  std::chrono::milliseconds update_exit_delay{900};
  std::size_t update_read_chunk = 65536;
  // Ends the process; tests replace it. Null means std::_Exit.
  std::function<void(int)> exit_process;
  // Called with the update log's path right after the installer has started (tests only).
  std::function<void(const std::filesystem::path&)> on_installer_started;

  // The managed installers: the fixed packages, the VS Code vendor's update host and limits.
  FixedPackage node_package{"node-v24.18.1-win-x64.zip", "/%E7%8E%AF%E5%A2%83/node-v24.18.1-win-x64.zip",
                            "ec56b84a7551893ab2324ebdfdc4ab974a63b4781162600b68a1293cc3e53765"};
  FixedPackage git_package{"PortableGit-2.55.0.3-64-bit.7z.exe", "/%E7%8E%AF%E5%A2%83/PortableGit-2.55.0.3-64-bit.7z.exe",
                           "ab00566336b5472120f9a52d34f2e79c5406535792acb0548001ffd0bd090e5d"};
  FixedPackage vscode_package{"VSCodeUserSetup-x64-1.138.0.exe", "/%E7%8E%AF%E5%A2%83/VSCodeUserSetup-x64-1.138.0.exe",
                              "820df7a601d0179fc850433e1a1c047d2926a7a5a78ef01cd49fe8833fa2010d"};
  std::string vscode_update_host = "update.code.visualstudio.com";
  std::string vscode_update_path = "/1.138.0/win32-x64-user/stable";
  // The key under HKEY_CURRENT_USER whose value Path is the user Path (Windows; tests give
  // a key of their own).
  std::string user_path_key = "Environment";
  // The user Path, user variable and shortcut scripts.
  std::chrono::milliseconds user_env_script_limit{60'000};
  std::chrono::milliseconds vscode_signature_limit{60'000};
  std::chrono::milliseconds vscode_installer_limit{300'000};
  std::chrono::milliseconds git_extract_limit{600'000};
};

}  // namespace corvane
