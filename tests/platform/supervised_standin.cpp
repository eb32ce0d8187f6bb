// A stand-in for the program under its supervising parent: it starts as the program does
// (supervise_program first), notes each start of its own as one line in the file
// CORVANE_TEST_STANDIN_LOG ("start <pid> <parent> <notice 0|1> <marker still set 0|1>") and then
// does the step of CORVANE_TEST_STANDIN_STEPS (comma-separated) for that start:
//   exit:N   ends with code N
//   trap     ends by SIGTRAP, as WebKit's fatal error ends the program
//   wait     notes "waiting <pid>" and waits to be ended
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop_factory.h"
#include "platform/linux/gtk_supervisor.h"

namespace {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

std::size_t lines_in(const std::string& path) {
  std::ifstream in(path);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) count += line.rfind("start ", 0) == 0 ? 1 : 0;
  return count;
}

void note(const std::string& path, const std::string& line) {
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

}  // namespace

int main() {
  if (auto ended = corvane::platform::supervise_program()) return *ended;
  const char* log = std::getenv("CORVANE_TEST_STANDIN_LOG");
  const char* steps_text = std::getenv("CORVANE_TEST_STANDIN_STEPS");
  if (log == nullptr || steps_text == nullptr) return 90;
  const std::vector<std::string> steps = split(steps_text);
  const std::size_t index = lines_in(log);
  note(log, "start " + std::to_string(::getpid()) + " " + std::to_string(::getppid()) + " " +
                (corvane::platform::started_again_after_crash() ? "1" : "0") + " " +
                (std::getenv(corvane::platform::kSupervisorVariable) != nullptr ? "1" : "0"));
  const std::string step = index < steps.size() ? steps[index] : "exit:91";
  if (step.rfind("exit:", 0) == 0) return std::atoi(step.c_str() + 5);
  if (step == "trap") {
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(SIGTRAP, SIG_DFL);
    ::raise(SIGTRAP);
  }
  if (step == "wait") {
    note(log, "waiting " + std::to_string(::getpid()));
    for (;;) ::pause();
  }
  return 92;
}
