#pragma once
// A program started with administrator rights through the system's consent prompt
// (ShellExecuteExW, verb "runas", visible window) and waited for on its process handle.
// Here there is no consent prompt: the program starts as an ordinary child, and the caller
// polls it in the same steps as on Windows.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace corvane::platform {

// Windows' code for a start the user declined at the consent prompt.
inline constexpr std::uint32_t kErrorCancelled = 1223;

struct ElevatedStart {
  // The system's error code when the start failed (kErrorCancelled: declined); 0 when started.
  std::uint32_t error = 0;
  // False when the start succeeded without giving a process to wait for.
  bool has_process = false;
  ChildProcess process;
};

// Starts `program` with `parameters` (one command-line text, split at blanks here).
ElevatedStart start_elevated(const std::string& program, const std::string& parameters);

enum class ElevatedWait { Exited, TimedOut, Failed };

// Waits at most `step` for the process; on Exited `exit_code` holds its code (Windows' 32 bits,
// 8 bits here).
ElevatedWait wait_elevated(ChildProcess& process, std::chrono::milliseconds step, std::uint32_t& exit_code);

// Test seam: while set, every start fails with this system code and starts nothing.
void set_elevated_start_failure(std::optional<std::uint32_t> code);
// The code set through the seam, for each system's start_elevated.
std::optional<std::uint32_t> forced_elevated_start_failure();

}  // namespace corvane::platform
