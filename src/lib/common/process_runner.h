#pragma once
// The child-process runner: every outside program the program starts for its work goes
// through here. Each child gets no console window, batch files run through cmd.exe (on
// Windows), a PATH read afresh from the machine and user settings, captured output, and, for
// run_command_with_timeout, a time limit after which its whole process tree is stopped.
// All functions block the calling thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/common/result.h"
#include "platform/process.h"

namespace corvane {

inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;

// A finished child: exit code as the system reports it and the raw bytes of both streams.
// (Not named stdout/stderr: those are macros of <cstdio>.)
struct ChildOutput {
  std::uint32_t exit_code = 0;
  std::string out;
  std::string err;
};

// Both streams decoded as lossy UTF-8 and trimmed of Unicode white space.
struct OutputText {
  std::string out;
  std::string err;
};
OutputText output_text(const ChildOutput& output);

enum class RunErrorKind {
  Io,        // the child could not be started or its state could not be read
  TimedOut,  // the time limit passed; the tree was stopped
  Refused,   // an argument cannot be passed safely (cmd.exe special characters)
};

struct RunError {
  RunErrorKind kind = RunErrorKind::Io;
  std::string text;  // display text, e.g. "No such file or directory (os error 2)"
};

// A child result or a runner error; shaped like Result<T> (ok(), value(), error() text) with
// the error's kind on top, so callers can tell a time-out from other failures.
class RunResult {
 public:
  RunResult(ChildOutput output) : output_(std::move(output)) {}  // NOLINT: implicit on purpose
  RunResult(RunError error) : error_(std::move(error)) {}        // NOLINT
  bool ok() const { return output_.has_value(); }
  explicit operator bool() const { return ok(); }
  const ChildOutput& value() const& { return *output_; }
  ChildOutput& value() & { return *output_; }
  ChildOutput&& value() && { return std::move(*output_); }
  const ChildOutput* operator->() const { return &*output_; }
  const std::string& error() const { return error_.text; }
  RunErrorKind kind() const { return error_.kind; }
  bool timed_out() const { return !ok() && error_.kind == RunErrorKind::TimedOut; }
  const RunError& run_error() const { return error_; }

 private:
  std::optional<ChildOutput> output_;
  RunError error_;
};

// Extra choices for a run. The defaults are what the runner does for every caller.
struct RunOptions {
  // Bytes written to the child's standard input, which is then closed. None: /dev/null.
  std::optional<std::string> input;
  std::optional<std::filesystem::path> working_dir;
  // Variables set for the child on top of the prepared ones.
  std::vector<std::pair<std::string, std::string>> env;
  // Windows: start with CREATE_NO_WINDOW (the default for every child).
  bool create_no_window = true;
};

// Starts `program` (a path or a bare file name) with `args`; returns the finished child or a
// runner error. At `limit` the child's process tree is stopped and the error (kind TimedOut)
// reads "命令执行超过 N 秒，已自动终止" with N the whole seconds of the limit. The limit bounds
// the whole call: when the child has exited but a grandchild keeps its pipes open, the call
// answers at the limit with the exit code and what was read. `code.cmd` (any letter case)
// gets VSCODE_NLS_CONFIG and VSCODE_LOGS.
RunResult run_command_with_timeout(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit, const RunOptions& options = {});

// The same start rules without a limit and without the VS Code variables; waits for the
// child and for both its pipes to close.
RunResult run_command(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// The text of the time-out error for a limit ("命令执行超过 1 秒，已自动终止" for 1.9 s).
std::string timeout_text(std::chrono::milliseconds limit);

// A child left to run on by itself: a detached thread reaps it whenever it ends, so it never
// lingers as a zombie; nothing waits for it otherwise.
void reap_when_done(platform::ChildProcess child);

// ---- preparing a child (pure, testable with either platform's rules) ----

// A child as it will be started: the program (cmd.exe for batch files on Windows), its
// arguments, the variables to set and the creation flags.
struct ChildCommand {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::uint32_t creation_flags = kCreateNoWindow;
};

// Whether the file name of `program` ends in .bat or .cmd (ASCII case ignored; with `windows`
// after the trailing dots and blanks Windows drops, so "x.cmd." is one). `windows`
// selects the separators ('\\' and '/', or '/').
bool is_batch_file(std::string_view program, bool windows);

// Step 1 of preparing: with `windows` and a batch file, cmd.exe /d /c call PROGRAM ARGS…;
// otherwise the program with its arguments. On the cmd.exe road an argument holding '"',
// '%', '^', '!' or a line break is refused (kind Refused), because cmd.exe would act on it
// whatever the quoting.
Result<ChildCommand> prepare_child_command(std::string_view program, const std::vector<std::string>& args,
                                           bool windows);

// The Windows command line of an argument list (the platform's rule, platform/process.h).
using platform::windows_command_line;

// The child's PATH value: the program's folder (when given with one) followed by the entries
// of `refreshed` (else `inherited`), de-duplicated ignoring ASCII case, joined with
// `separator`. None when the list cannot be joined (an entry holds '"'): the child keeps the
// inherited PATH. `separator` is ';' with Windows path rules, ':' here.
std::optional<std::string> child_path_value(std::string_view program, const std::optional<std::string>& refreshed,
                                            const std::optional<std::string>& inherited, char separator);

// Sets the child's PATH with refreshed_path() and the running program's PATH.
void set_child_path(ChildCommand& command, std::string_view program);

// The machine and user search path as currently stored (read through powershell.exe), or
// none when PowerShell is not found, fails or prints nothing.
std::optional<std::string> refreshed_path();

// The first match that where.exe reports for `name`, or none (where.exe not found, non-zero
// exit, nothing but blank lines).
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// The Windows system folder (System32) as the system names it (`platform::system_folder`,
// GetSystemDirectoryW), or CommonSettings::test_system_folder when a test set one. Never taken
// from WINDIR or SystemRoot: a user variable of that name (HKCU\Environment, which any process
// of the user can write) would choose what runs with administrator rights. None when there is
// no system folder (not Windows) or it is not absolute.
std::optional<std::filesystem::path> windows_system_folder();
inline constexpr const char* kNoSystemFolderText = "无法确定 Windows 系统目录，已停止提权操作";

// <system folder>\WindowsPowerShell\v1.0\powershell.exe (`windows_system_folder`, never one
// found on the search path or named by WINDIR), else the bare name "powershell.exe".
std::filesystem::path powershell_exe();

// The folder for VS Code command-line logs: a private folder of this account in the temporary
// folder (corvane-vscode-logs, or a fresh corvane-vscode-logs-XXXXXX when that name is taken by
// anything but our own private folder); none when no such folder can be made.
std::optional<std::filesystem::path> vscode_logs_dir();

}  // namespace corvane
