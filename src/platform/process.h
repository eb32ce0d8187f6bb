#pragma once
// Child processes: start a program in a process group of its own with chosen standard streams,
// ask whether it has ended, wait for it, stop it or its whole tree. Pipes are plain file
// descriptors here (non-blocking reads/writes are the caller's business, see set_nonblocking).
// Every descriptor this file creates is close-on-exec, so a child never inherits another
// child's pipe.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane::platform {

enum class Stdio { Null, Pipe, Inherit };

struct SpawnSpec {
  // A path, or a bare file name searched on the child's PATH (the changed one when `env`
  // sets PATH, else the program's own).
  std::string program;
  // Arguments after the program name (argv[0] is the program as given).
  std::vector<std::string> args;
  // Working folder of the child; none keeps the caller's.
  std::optional<std::filesystem::path> working_dir;
  // Variables to set (value) or remove (none) on top of the caller's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Pipe;
  Stdio stderr_mode = Stdio::Pipe;
  // Windows creation flags (CREATE_NO_WINDOW …); carried for the Windows build, unused here.
  std::uint32_t creation_flags = 0;
};

// A started child. Move-only; closing the pipes is `close_pipes`' job (the destructor
// closes what is still open but never waits for or stops the child).
struct ChildProcess {
  pid_t pid = -1;
  int stdin_fd = -1;   // write end, when stdin_mode was Pipe
  int stdout_fd = -1;  // read end, when stdout_mode was Pipe
  int stderr_fd = -1;  // read end, when stderr_mode was Pipe
  bool reaped = false;
  std::uint32_t exit_code = 0;  // valid once reaped

  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();
};

// Starts the child in a new process group whose id is its pid. A program that cannot be
// found or started gives the system's error (for example ENOENT) and no child.
std::error_code spawn(const SpawnSpec& spec, ChildProcess& out);

// Without waiting: the exit code when the child has ended (128 + signal number for a child
// ended by a signal), none while it runs; an error when asking failed.
std::error_code try_wait(ChildProcess& child, std::optional<std::uint32_t>& exit_code);

// Waits for the child to end.
std::error_code wait(ChildProcess& child, std::uint32_t& exit_code);

// Stops the child process alone (SIGKILL); ignored when it has already been reaped.
void kill_process(ChildProcess& child);

// Stops the child's whole process group (SIGKILL to -pid): the child and every descendant
// that stayed in its group.
void kill_tree(ChildProcess& child);

// Whether a process with this id still exists (not yet reaped or a zombie counts as alive).
bool process_alive(pid_t pid);

void close_fd(int& fd);
void close_pipes(ChildProcess& child);
bool set_nonblocking(int fd);

// The full path that a bare program name resolves to on `path_list` (':'-separated), or
// none. A name with a '/' is returned unchanged.
std::optional<std::string> resolve_program(const std::string& program, const std::string& path_list);

}  // namespace corvane::platform
