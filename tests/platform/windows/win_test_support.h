#pragma once
// Helpers of the Windows desktop tests: a fresh folder of the test's own, and a second process
// started with its output captured.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::platform::win::testing {

// The folder the test program lies in (win_test_peer.exe and WebView2Loader.dll beside it).
std::filesystem::path program_folder();
// A new empty folder under the temporary folder, named after the process and `tag`.
std::filesystem::path fresh_folder(const std::string& tag);

// A file's bytes; empty when it cannot be read.
std::string read_text(const std::filesystem::path& file);

struct PeerRun {
  DWORD exit_code = 0;
  std::string output;  // standard output and error together
};

// Runs win_test_peer.exe with `args` in `cwd` and waits for it (up to two minutes, then fails).
PeerRun run_peer(const std::vector<std::wstring>& args, const std::filesystem::path& cwd);

// Runs `program` with `args` in `cwd` and waits for it (up to two minutes, then fails). Its
// output is read through a file: a service the program starts may keep a pipe open.
PeerRun run_program(const std::filesystem::path& program, const std::vector<std::wstring>& args,
                    const std::filesystem::path& cwd);

}  // namespace corvane::platform::win::testing
