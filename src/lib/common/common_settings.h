#pragma once
// Settings of the shared helpers (HTTP client, child-process runner, PowerShell runners,
// downloads), with production values. Tests shorten durations and point the HTTP client at
// local servers; nothing here is read from the environment.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

struct CommonSettings {
  // Shared HTTP client.
  std::string user_agent = "Corvane/1.0.4";
  std::chrono::milliseconds http_connect_timeout{15'000};
  std::chrono::milliseconds http_request_timeout{600'000};
  std::chrono::milliseconds http_idle_timeout{90'000};
  int http_max_idle_per_host = 8;
  int http_max_redirects = 10;

  // Child-process runner.
  std::chrono::milliseconds runner_poll_interval{100};
  // The program that finds a name on the search path: the system's where.exe (on Windows the
  // system folder's copy comes first, so tests point this at a stand-in).
  std::string where_program = "where.exe";
  // Test-only: a folder that stands for the Windows system folder (System32) where the
  // program takes powershell.exe and msiexec.exe from (empty: the system's own, as the system
  // names it; never a variable such as WINDIR, which any process of the user can set).
  std::string test_system_folder;
  // Limit of the version query of an executable file.
  std::chrono::milliseconds product_version_limit{10'000};

  // PowerShell request runner.
  std::chrono::milliseconds proxy_script_poll_interval{80};
  std::chrono::milliseconds proxy_script_limit{300'000};
  std::size_t proxy_script_stdout_cap = 2 * 1024 * 1024;
  std::size_t proxy_script_stderr_cap = 1024 * 1024;

  // Test-only: a PEM file of extra trusted roots used INSTEAD of the system's set (empty: the
  // system's), and libcurl connect-to entries "HOST:PORT:CONNECT-HOST:CONNECT-PORT" that send
  // a host to a local server. Set only by tests; read at every request by every HttpClient.
  std::string test_tls_trust_file;
  std::vector<std::string> test_connect_to;
  // Test-only: the machine's data folder in place of the system's (Windows' ProgramData is one
  // folder for every process of the machine, so tests running side by side would share the
  // folders the elevated tasks make there). Empty: the system's.
  std::filesystem::path test_machine_data;
};

}  // namespace corvane
