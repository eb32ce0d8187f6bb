#include "support/end_process.h"

#include <string>

#include "platform/os.h"
#include "platform/process.h"

namespace corvane::testing {

void end_process(std::uint64_t id) {
  if (id == 0 || !platform::process_alive(id)) return;
  platform::SpawnSpec spec;
  if (platform::is_windows()) {
    spec.program = "taskkill.exe";
    spec.args = {"/F", "/PID", std::to_string(id)};
  } else {
    spec.program = "kill";
    spec.args = {"-KILL", std::to_string(id)};
  }
  spec.stdout_mode = platform::Stdio::Null;
  spec.stderr_mode = platform::Stdio::Null;
  platform::ChildProcess tool;
  if (platform::spawn(spec, tool)) return;
  std::uint32_t ignored = 0;
  (void)platform::wait(tool, ignored);
}

}  // namespace corvane::testing
