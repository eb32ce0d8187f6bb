// No consent prompt on this system: the "elevated" program is an ordinary child without
// standard streams, polled in steps like the process handle on Windows.
#include <errno.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "platform/elevated_process.h"

namespace corvane::platform {
namespace {

// The Windows code closest to a start error here.
std::uint32_t windows_code(const std::error_code& error) {
  switch (error.value()) {
    case ENOENT:
    case ENOTDIR:
      return 2;  // ERROR_FILE_NOT_FOUND
    case EACCES:
    case EPERM:
      return 5;  // ERROR_ACCESS_DENIED
    default:
      return static_cast<std::uint32_t>(error.value());
  }
}

}  // namespace

ElevatedStart start_elevated(const std::string& program, const std::string& parameters) {
  ElevatedStart start;
  if (const auto failure = forced_elevated_start_failure()) {
    start.error = *failure;
    return start;
  }
  SpawnSpec spec;
  spec.program = program;
  std::istringstream words(parameters);
  for (std::string word; words >> word;) spec.args.push_back(word);
  spec.stdout_mode = Stdio::Null;
  spec.stderr_mode = Stdio::Null;
  if (auto error = spawn(spec, start.process)) {
    start.error = windows_code(error);
    if (start.error == 0) start.error = 1;
    return start;
  }
  start.has_process = true;
  return start;
}

ElevatedWait wait_elevated(ChildProcess& process, std::chrono::milliseconds step, std::uint32_t& exit_code) {
  const auto until = std::chrono::steady_clock::now() + step;
  const auto poll = std::min<std::chrono::milliseconds>(step, std::chrono::milliseconds(20));
  for (;;) {
    std::optional<std::uint32_t> code;
    if (try_wait(process, code)) return ElevatedWait::Failed;
    if (code) {
      exit_code = *code;
      return ElevatedWait::Exited;
    }
    if (std::chrono::steady_clock::now() >= until) return ElevatedWait::TimedOut;
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace corvane::platform
