// The supervising parent and the child's side of it (gtk_supervisor.h). Plain POSIX: the parent
// starts no GTK, no GLib main loop and no thread; it blocks the signals it handles and takes
// them one at a time with sigwaitinfo, so nothing runs inside a signal handler.
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/desktop_factory.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/linux/gtk_supervisor.h"
#include "platform/os.h"

extern char** environ;

namespace corvane::platform {
namespace {

bool started_with_notice = false;

// Sent to the parent to end the program: each goes on to the child, which ends by it (or
// handles it), and the parent then ends as the child did.
constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

std::int64_t monotonic_micros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The running executable by its own path, so the child carries the program's name in process
// lists; the running file itself when that path now holds another one (an update replaced it).
std::string program_path() {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  struct stat named{};
  struct stat running{};
  if (!ec && ::stat(path.c_str(), &named) == 0 && ::stat("/proc/self/exe", &running) == 0 &&
      named.st_dev == running.st_dev && named.st_ino == running.st_ino) {
    return path.string();
  }
  return "/proc/self/exe";
}

std::string signal_text(int signal_number) {
  const char* text = strsignal(signal_number);
  return std::to_string(signal_number) + " (" + (text != nullptr ? text : "unknown") + ")";
}

// The environment of the child: this one without any marker, with the child's own.
std::vector<std::string> child_environment(const SupervisedStart& start) {
  const std::string prefix = std::string(kSupervisorVariable) + "=";
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) out.emplace_back(*entry);
  }
  out.push_back(prefix + supervisor_marker(start));
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Starts the program again as the child; the child gets the signal mask the parent had.
// Answers the child's id, or the system's error number.
pid_t start_child(std::vector<std::string>& args, const SupervisedStart& start, const sigset_t& child_mask,
                  int& error) {
  std::vector<std::string> environment = child_environment(start);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(environment);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &child_mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  error = posix_spawn(&child, program_path().c_str(), nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? child : -1;
}

// Waits for the child's end, passing the ending signals on to it.
ChildEnd wait_for_child(pid_t child, const sigset_t& waited) {
  for (;;) {
    siginfo_t info{};
    const int signal_number = sigwaitinfo(&waited, &info);
    if (signal_number < 0) continue;  // EINTR: a signal outside the set (a stop and a continue)
    if (signal_number != SIGCHLD) {
      // A terminal's keys reach the whole foreground group, the child with it: sent once.
      if (info.si_code != SI_KERNEL) ::kill(child, signal_number);
      continue;
    }
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended != child) continue;
    if (WIFSIGNALED(status)) return ChildEnd{ChildEndKind::Signalled, WTERMSIG(status)};
    return ChildEnd{ChildEndKind::Exited, WIFEXITED(status) ? WEXITSTATUS(status) : 1};
  }
}

// Ends the parent as the child ended: with its exit code, or by its signal (without a second
// core dump; the child's is the one to read).
int pass_on(const ChildEnd& end) {
  std::cout.flush();
  std::cerr.flush();
  if (end.kind == ChildEndKind::Exited) return end.number;
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  ::signal(end.number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, end.number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(end.number);
  return 128 + end.number;  // a signal that does not end a process by default
}

std::optional<int> supervise() {
  sigset_t waited;
  sigemptyset(&waited);
  for (int signal_number : kForwarded) sigaddset(&waited, signal_number);
  sigaddset(&waited, SIGCHLD);
  // SIGPIPE stays blocked too: a closed standard error must not end the parent (and its child
  // with it); a write then fails instead.
  sigset_t blocked = waited;
  sigaddset(&blocked, SIGPIPE);
  sigset_t child_mask;
  sigprocmask(SIG_BLOCK, &blocked, &child_mask);

  std::vector<std::string> args = own_command_line();
  Supervision supervision;
  SupervisedStart start{static_cast<long>(::getpid()), false};
  for (bool first = true;; first = false) {
    int error = 0;
    const std::int64_t started = monotonic_micros();
    const pid_t child = start_child(args, start, child_mask, error);
    if (child < 0) {
      std::cerr << "corvane: the program cannot be started under its supervising process: " << std::strerror(error)
                << (first ? "; it runs on its own" : "") << std::endl;
      if (!first) return pass_on(ChildEnd{ChildEndKind::Exited, 101});
      sigprocmask(SIG_SETMASK, &child_mask, nullptr);
      return std::nullopt;
    }
    const ChildEnd end = wait_for_child(child, waited);
    const std::int64_t lived = monotonic_micros() - started;
    if (after_child_end(supervision, end, lived) == AfterChildEnd::PassOn) {
      if (end.kind == ChildEndKind::Signalled && crash_signal(end.number)) {
        std::cerr << "corvane: the program ended by signal " << signal_text(end.number)
                  << " again soon after it was started again; it is not started once more" << std::endl;
      }
      return pass_on(end);
    }
    std::cerr << "corvane: the program ended by signal " << signal_text(end.number) << " after " << lived / 1000
              << " ms; it is started again with the notice" << std::endl;
    start.notice = true;
  }
}

}  // namespace

bool started_again_after_crash() { return started_with_notice; }

std::optional<int> supervise_program() {
  if (auto marker = env(kSupervisorVariable)) {
    // Nothing this process starts (an installer, the updated program) inherits the marker.
    unset_env(kSupervisorVariable);
    auto start = parse_supervisor_marker(*marker);
    if (start && start->parent == static_cast<long>(::getppid())) {
      // The program ends with its parent; a parent already gone means nobody waits for it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (start->parent != static_cast<long>(::getppid())) return 0;
      started_with_notice = start->notice;
      return std::nullopt;
    }
    // Another process's marker (a start by something the program ran): a start of its own.
  }
  if (env(kAutomationVariable).value_or("") == "1") return std::nullopt;
  return supervise();
}

std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) args.push_back("corvane");
  return args;
}

}  // namespace corvane::platform
