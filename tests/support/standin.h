#pragma once
// Stand-in programs: one small test program (corvane-standin) copied into a test folder under
// any name (powershell.exe, where.exe, reg.exe, npm.cmd, node.exe, code.cmd, installers …).
// In the Windows build it is a Windows program, and a batch name (npm.cmd, code.cmd …) becomes a
// batch file that runs a copy of it ("<name>.standin.exe" beside it) with all its arguments.
// Each run appends a record of its argv, whole environment, working folder and standard
// input to "<copy>.standin.log" (JSON lines) and answers as "<copy>.standin.json" scripts.
// A record is one write of a whole line; a reader that may meet a run still writing takes only
// the lines that end in a LF (`calls()` does; tests/e2e/lib/install_machine.mjs `standinRuns`).
//
// Script file:
//   {"rules": [ {<match…>, <answer…>}, … ], "default": {<answer…>}, "read_stdin": true}
// With "read_stdin": false the copy never reads its standard input (a child that exits
// before reading); otherwise it reads all of it before answering.
// The first rule whose match keys all hold answers; with none, "default"; with no default,
// exit 0 and no output. Match keys:
//   "script":       name of the "<# name #>" tag of the PowerShell script given by -Command
//                   or decoded from -EncodedCommand; for an elevation launcher (a script whose
//                   -ArgumentList holds "-EncodedCommand <Base64>") the script it starts, decoded
//   "script_call" / "script_call_min": this run is the n-th (at least the n-th) run of this
//                   copy with this script: the same tag, or for an untagged script the same text
//   "script_contains": substring of that script text
//   "args":         the exact argument list (argv[1..])
//   "arg":          one argument equal to this text
//   "arg_contains": one argument containing this text
//   "stdin_contains": standard input containing this text
//   "call":         this run is the n-th (1-based) run of this copy
//   "request":      {"/json/pointer": value, …} the request of a PowerShell request run (the
//                   second standard-input line, Base64 of JSON) holds these values
// Answer keys (all optional, applied in this order):
//   "write_files":  {"path": "content", …} files to write (folders created)
//   "write_log":    text written (never through a link) to the path of the script's first
//                   WriteAllText('...' literal, as an elevated script writes its log
//   "copy_self":    [{"path": "...", "script": {…}}] places further stand-ins (e.g. an
//                   installer leaving node.exe behind), each with its own script
//   "remove_files": ["path", …]
//   "rename":       [{"from": "path", "to": "path"}, …] folders or files to rename
//   "grandchild_ms": start a grandchild (same process group, or job on Windows) that sleeps this long holding
//                   stdout/stderr open; its pid is written to "<copy>.grandchild.pid"
//   "append_lines": {"path": "...", "lines": ["...", …], "interval_ms": n} appends each line
//                   and a LF to the file, waiting n ms before each (a log written over time)
//   "hold_self":    {"ready": "path", "until": "path", "limit_ms": n} keeps the copy's own file
//                   in use as a running Windows program does (open, not shared for writing or
//                   deleting), writes "held" (or "not held") to "ready", then waits until the
//                   file "until" exists (at most limit_ms, default 300000) and goes on
//   "wait_for":     {"path": "...", "limit_ms": n} waits until the test makes that file (at most
//                   limit_ms, default 300000): a run that lasts as long as the test needs
//   "sleep_ms":     sleep before answering
//   "stdout" / "stderr":        text to write
//   "stdout_hex" / "stderr_hex": bytes to write, as hex (for invalid UTF-8)
//   "stdout_fill":  bytes of 'x' to write after "stdout" (more than a pipe holds)
//   "echo_stdin":   true: write standard input back to stdout
//   "exit":         exit code (default 0)
// Paths, file contents, "stdout" and "stderr" may hold placeholders: {argrest:PREFIX} (the rest
// of the first argument starting with PREFIX, e.g. {argrest:-o}), {env:NAME} and
// {request:/json/pointer} (a value of the request, text as is, others as JSON), and
// {request-json:/json/pointer} (that value always as JSON, so a text with '\\' stays valid JSON).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::testing {

// Path of the built stand-in program.
std::filesystem::path standin_binary();

// One recorded run.
struct StandinCall {
  std::vector<std::string> argv;  // argv[0] included
  std::map<std::string, std::string> env;
  std::string cwd;
  std::string stdin_data;
  std::string script;       // PowerShell script text given by -Command / -EncodedCommand, else ""
  std::string script_name;  // its "<# name #>" tag, else ""
  std::string launcher;     // the elevation launcher that carried `script`, else ""

  std::vector<std::string> args() const { return {argv.begin() + (argv.empty() ? 0 : 1), argv.end()}; }
  std::optional<std::string> var(const std::string& name) const;
};

class Standin {
 public:
  // Copies the stand-in program to `path` (folders created, execute bits set) with an empty
  // script (exit 0, no output).
  static Standin place(const std::filesystem::path& path, const nlohmann::json& script = nlohmann::json::object());
  // A copy that arrives by other means (for example served as a download): its script and
  // record beside `path`, without copying the program.
  static Standin at(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path log_path() const;
  std::filesystem::path script_path() const;
  std::filesystem::path grandchild_pid_path() const;

  // Replaces the whole script.
  void script(const nlohmann::json& script) const;
  // Appends one rule (match keys and answer keys in one object).
  void rule(const nlohmann::json& rule) const;
  // Sets the default answer.
  void answer(const nlohmann::json& answer) const;

  // The recorded runs, oldest first.
  std::vector<StandinCall> calls() const;
  std::size_t call_count() const { return calls().size(); }
  void clear_calls() const;

 private:
  explicit Standin(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Places a stand-in powershell.exe where powershell_exe() looks (the system folder is
// <root>/Windows/System32 for the rest of the test through the caller's TempEnv) and returns it.
class TempEnv;
Standin place_powershell(TempEnv& env, const nlohmann::json& script = nlohmann::json::object());

}  // namespace corvane::testing
