#pragma once
// Child processes: start a program with chosen standard streams, ask whether it has ended,
// wait for it, stop it or its whole tree, and move bytes through its pipes without blocking.
// The child and its pipe ends belong to the platform: a process group and descriptors here, a
// process handle, a job object and overlapped pipes on Windows. No pipe end is ever inherited
// by another child.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane::platform {

enum class Stdio { Null, Pipe, Inherit };

struct SpawnSpec {
  // A path, or a bare file name searched on the child's PATH (the changed one when `env`
  // sets PATH, else the program's own); on Windows the system folder comes first, and the
  // working folder is never searched.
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
  // Windows creation flags (CREATE_NO_WINDOW …); unused here.
  std::uint32_t creation_flags = 0;
};

// The three standard streams of a child, as pipes seen from this side.
enum class ChildStream { In, Out, Err };

// A started child. Move-only; the destructor closes what pipes are still open but never
// waits for or stops the child.
class ChildProcess {
 public:
  struct State;  // the system's handles, defined by each platform

  ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Whether a child was started into this record.
  bool started() const;
  // The system's process id (for logs and for taskkill.exe), 0 when none was started.
  std::uint64_t id() const;

  State& state() { return *state_; }
  const State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Starts the child (here in a new process group whose id is its pid; on Windows in a job
// object of its own, without a console window when the flags say so). A program that cannot
// be found or started gives the system's error (for example ENOENT) and no child.
std::error_code spawn(const SpawnSpec& spec, ChildProcess& out);

// Without waiting: the exit code when the child has ended (128 + signal number for a child
// ended by a signal here; the 32-bit code on Windows), none while it runs; an error when
// asking failed.
std::error_code try_wait(ChildProcess& child, std::optional<std::uint32_t>& exit_code);

// Waits for the child to end.
std::error_code wait(ChildProcess& child, std::uint32_t& exit_code);

// Stops the child process alone; ignored when it has already ended and been waited for.
void kill_process(ChildProcess& child);

// Stops the child's whole tree: here its process group (the child and every descendant that
// stayed in it), on Windows its job object (every descendant, also those whose parent has
// already ended).
void kill_tree(ChildProcess& child);

// Whether a process with this id still exists (one that has ended but was not yet waited
// for does not count).
bool process_alive(std::uint64_t id);

// ---- the child's pipes ----

// Whether that pipe was made and is still open.
bool pipe_open(const ChildProcess& child, ChildStream stream);
void close_pipe(ChildProcess& child, ChildStream stream);
void close_pipes(ChildProcess& child);

// Waits at most `wait` until one of the open pipes can go on: output to read or at its end,
// the input pipe able to take bytes or broken. Returns at once when one can; sleeps the whole
// `wait` when no pipe is open.
void wait_pipes(ChildProcess& child, std::chrono::milliseconds wait);

// Appends to `out` what the output pipe (Out or Err) holds now, at most `limit` bytes,
// without waiting. False once the pipe has reached its end or failed: it is closed then.
bool read_available(ChildProcess& child, ChildStream stream, std::string& out, std::size_t limit);

// Hands the input pipe as much of `bytes` as it takes now, without waiting, and answers how
// many of them have been written (0 while the pipe is full or an earlier write is still on
// its way: call again with the same bytes). None when the child closed its end or writing
// failed: the pipe is closed then.
std::optional<std::size_t> write_available(ChildProcess& child, std::string_view bytes);

// The system folder whose programs (cmd.exe, WindowsPowerShell\v1.0\powershell.exe …) come
// with Windows (System32), read from the system and not from a variable; none here.
std::optional<std::filesystem::path> system_folder();

// ---- pure helpers, the same on both systems (tested everywhere) ----

// The Windows command line of an argument list (argv[0] included) with the C-runtime
// quoting rules: an argument that is empty or holds a blank or a tab is enclosed in double
// quotes; a double quote is escaped with a backslash, and the backslashes before it, or
// before a closing quote, are doubled. On the cmd.exe road (`for_cmd`) every argument
// holding one of & | < > ( ) is quoted as well.
std::string windows_command_line(const std::vector<std::string>& argv, bool for_cmd = false);

// A Windows environment block's entries: `inherited` ("NAME=value" texts) changed by
// `changes` (value set, none removed), names compared ignoring ASCII case as Windows does,
// sorted ignoring case as CreateProcessW wants them. Entries whose name starts with '=' (the
// per-drive folders) are kept as they are.
std::vector<std::string> windows_environment(const std::vector<std::string>& inherited,
                                             const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);

}  // namespace corvane::platform
