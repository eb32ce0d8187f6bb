#pragma once
// Ends a process the test did not start itself (a stand-in's grandchild), by its number.
#include <cstdint>

namespace corvane::testing {

// Stops the process at once through the system's own tool (taskkill.exe /F on Windows, kill -KILL
// here) and waits for the tool; nothing happens to a process that has already ended.
void end_process(std::uint64_t id);

}  // namespace corvane::testing
