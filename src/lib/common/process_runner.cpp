#include "lib/common/process_runner.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "lib/common/child_io.h"
#include "lib/common/io_error.h"
#include "lib/common/path_text_check.h"
#include "lib/common/path_utf8.h"
#include "lib/common/powershell.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/console_text.h"
#include "platform/files.h"
#include "platform/os.h"
#include "platform/process.h"

namespace corvane {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kRefreshedPathScript =
    "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $m=[Environment]::GetEnvironmentVariable('Path','Machine'); "
    "$u=[Environment]::GetEnvironmentVariable('Path','User'); "
    "[Environment]::ExpandEnvironmentVariables(($m,$u -join ';'))";

bool is_separator(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

// The file-name part of a program text.
std::string_view file_name_of(std::string_view program, bool windows) {
  for (std::size_t i = program.size(); i > 0; --i) {
    if (is_separator(program[i - 1], windows)) return program.substr(i);
  }
  if (windows && program.size() >= 2 && program[1] == ':') return program.substr(2);
  return program;
}

// The folder part of a program text ("" for a bare name). "C:\tool.exe" gives "C:\", "/x" gives "/".
std::string folder_of(std::string_view program, bool windows) {
  std::size_t cut = std::string_view::npos;
  for (std::size_t i = program.size(); i > 0; --i) {
    if (is_separator(program[i - 1], windows)) {
      cut = i - 1;
      break;
    }
  }
  if (cut == std::string_view::npos) {
    if (windows && program.size() >= 2 && program[1] == ':') return std::string(program.substr(0, 2));
    return "";
  }
  // Keep a root separator ("/" or "C:\").
  if (cut == 0) return std::string(program.substr(0, 1));
  if (windows && cut == 2 && program[1] == ':') return std::string(program.substr(0, 3));
  return std::string(program.substr(0, cut));
}

// Splits a search-path text: windows rules let a double-quoted stretch hold ';' (the quotes
// are dropped); empty entries count.
std::vector<std::string> split_path_list(std::string_view text, char separator) {
  const bool windows = separator == ';';
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (const char c : text) {
    if (windows && c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  out.push_back(std::move(current));
  return out;
}

std::optional<std::string> join_path_list(const std::vector<std::string>& entries, char separator) {
  const bool windows = separator == ';';
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& e = entries[i];
    if (i > 0) out.push_back(separator);
    if (windows) {
      if (e.find('"') != std::string::npos) return std::nullopt;
      if (e.find(';') != std::string::npos) {
        out += '"' + e + '"';
        continue;
      }
    } else if (e.find(separator) != std::string::npos) {
      return std::nullopt;
    }
    out += e;
  }
  return out;
}

struct RawRun {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::optional<fs::path> working_dir;
  std::optional<std::string> input;
  std::uint32_t creation_flags = kCreateNoWindow;
};

// Starts the child and pumps its pipes. With a limit, the call ends at the deadline: a child
// still running has its tree stopped (TimedOut); a child that has exited while something
// keeps its pipes open is answered with what was read.
RunResult run_raw(const RawRun& run, std::optional<std::chrono::milliseconds> limit) {
  platform::SpawnSpec spec;
  spec.program = run.program;
  spec.args = run.args;
  spec.env = run.env;
  spec.working_dir = run.working_dir;
  spec.stdin_mode = run.input ? platform::Stdio::Pipe : platform::Stdio::Null;
  spec.creation_flags = run.creation_flags;
  platform::ChildProcess child;
  if (const std::error_code ec = platform::spawn(spec, child)) {
    return RunError{RunErrorKind::Io, io_error_text(ec)};
  }
  ChildPipes pipes(child);
  if (run.input) pipes.input = *run.input;
  pipes.start();

  const auto poll = std::max(std::chrono::milliseconds(1), settings().common.runner_poll_interval);
  const auto start = Clock::now();
  const auto deadline = limit ? start + *limit : Clock::time_point::max();
  auto until_deadline = [&] {
    if (!limit) return poll;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), poll);
  };

  std::optional<std::uint32_t> exit_code;
  for (;;) {
    if (const std::error_code ec = platform::try_wait(child, exit_code)) {
      return RunError{RunErrorKind::Io, io_error_text(ec)};
    }
    if (exit_code) break;
    if (Clock::now() >= deadline) {
      if (platform::is_windows()) {
        RawRun taskkill{"taskkill.exe", {"/PID", std::to_string(child.id()), "/T", "/F"}};
        (void)run_raw(taskkill, std::nullopt);
      }
      // The whole tree also when taskkill.exe could not reach it: on Windows the child's job
      // holds every descendant, also one whose parent has already ended.
      platform::kill_tree(child);
      platform::kill_process(child);
      std::uint32_t ignored = 0;
      (void)platform::wait(child, ignored);
      pipes.close_all();
      return RunError{RunErrorKind::TimedOut, timeout_text(*limit)};
    }
    pipes.step(until_deadline());
  }
  // Exited: read both pipes to their end, but never past the deadline.
  while (!pipes.outputs_closed() && Clock::now() < deadline) {
    pipes.step(until_deadline());
  }
  pipes.close_all();
  return ChildOutput{*exit_code, std::move(pipes.out), std::move(pipes.err)};
}

std::optional<std::string> inherited_path() { return platform::env("PATH"); }

RunResult run_prepared(const fs::path& program_path, const std::vector<std::string>& args,
                       std::optional<std::chrono::milliseconds> limit, const RunOptions& options, bool vscode_env) {
  const std::string program = path_utf8(program_path);
  const bool windows = platform::is_windows();
  auto prepared = prepare_child_command(program, args, windows);
  if (!prepared) return RunError{RunErrorKind::Refused, prepared.error()};
  ChildCommand command = std::move(prepared).value();
  // cmd.exe starts whether the batch file is there or not, and reports a missing one as a
  // failed command in its own words: the start fails here instead, as for a missing program.
  if (windows && is_batch_file(program, windows) && !folder_of(program, windows).empty()) {
    std::error_code missing;
    (void)platform::path_info(program_path, missing);
    if (missing) return RunError{RunErrorKind::Io, io_error_text(missing)};
  }
  set_child_path(command, program);
  if (vscode_env && equals_ci(file_name_of(program, windows), "code.cmd")) {
    command.env.emplace_back("VSCODE_NLS_CONFIG", R"({"locale":"en"})");
    // Without a folder of our own VS Code keeps its logs in its usual place.
    if (const auto logs = vscode_logs_dir()) command.env.emplace_back("VSCODE_LOGS", path_utf8(*logs));
  }
  RawRun run;
  run.program = command.program;
  run.args = command.args;
  for (auto& [k, v] : command.env) run.env.emplace_back(k, v);
  for (auto& [k, v] : options.env) run.env.emplace_back(k, v);
  run.working_dir = options.working_dir;
  run.input = options.input;
  run.creation_flags = options.create_no_window ? kCreateNoWindow : 0;
  return run_raw(run, limit);
}

}  // namespace

OutputText output_text(const ChildOutput& output) {
  return {trim(utf8_lossy(output.out)), trim(utf8_lossy(output.err))};
}

std::string timeout_text(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  return "命令执行超过 " + std::to_string(seconds) + " 秒，已自动终止";
}

bool is_batch_file(std::string_view program, bool windows) {
  std::string_view name = file_name_of(program, windows);
  // Windows drops the trailing dots and blanks of a path's last name when it opens the file
  // ("x.cmd." and "x.cmd " open x.cmd, which CreateProcess then hands to cmd.exe): the name
  // is judged as the system will read it.
  if (windows) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  }
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;  // ".cmd" alone has no extension
  if (!valid_utf8(name)) return false;
  const std::string_view ext = name.substr(dot + 1);
  return equals_ci(ext, "bat") || equals_ci(ext, "cmd");
}

Result<ChildCommand> prepare_child_command(std::string_view program, const std::vector<std::string>& args,
                                           bool windows) {
  ChildCommand command;
  if (windows && is_batch_file(program, windows)) {
    // cmd.exe expands %…% and acts on '"' and '^' whatever the C-runtime quoting says, and a
    // line break would end the command: such a value cannot be passed safely.
    auto unsafe = [](std::string_view text) {
      return text.find_first_of(std::string_view("\"%^!\r\n\0", 7)) != std::string_view::npos;
    };
    if (unsafe(program) || std::any_of(args.begin(), args.end(), [&](const std::string& a) { return unsafe(a); })) {
      return fail("参数含有无法安全传给 cmd.exe 的字符（\"、%、^、! 或换行），已拒绝执行");
    }
    command.program = "cmd.exe";
    command.args = {"/d", "/c", "call", std::string(program)};
    command.args.insert(command.args.end(), args.begin(), args.end());
  } else {
    command.program = std::string(program);
    command.args = args;
  }
  return command;
}

std::optional<std::string> child_path_value(std::string_view program, const std::optional<std::string>& refreshed,
                                            const std::optional<std::string>& inherited, char separator) {
  const bool windows = separator == ';';
  std::vector<std::string> entries;
  const std::string folder = folder_of(program, windows);
  if (!folder.empty()) entries.push_back(folder);
  const std::optional<std::string>& source = refreshed ? refreshed : inherited;
  if (source) {
    for (std::string& entry : split_path_list(*source, separator)) {
      const bool seen = std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return equals_ci(e, entry); });
      if (!seen) entries.push_back(std::move(entry));
    }
  }
  return join_path_list(entries, separator);
}

void set_child_path(ChildCommand& command, std::string_view program) {
  const auto value = child_path_value(program, refreshed_path(), inherited_path(), platform::path_list_separator());
  if (!value) return;
  command.env.erase(std::remove_if(command.env.begin(), command.env.end(), [](const auto& kv) { return kv.first == "PATH"; }),
                    command.env.end());
  command.env.emplace_back("PATH", *value);
}

std::optional<std::string> refreshed_path() {
  RawRun run;
  run.program = path_utf8(powershell_exe());
  run.args = {"-NoProfile", "-NonInteractive", "-Command", tagged_script("corvane-refreshed-path", kRefreshedPathScript)};
  const RunResult result = run_raw(run, std::nullopt);
  if (!result || result->exit_code != 0) return std::nullopt;
  std::string text = trim(utf8_lossy(result->out));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<fs::path> find_on_path(std::string_view name) {
  RawRun run;
  run.program = settings().common.where_program;
  run.args = {std::string(name)};
  if (auto path = refreshed_path()) run.env.emplace_back("PATH", *path);
  const RunResult result = run_raw(run, std::nullopt);
  if (!result || result->exit_code != 0) return std::nullopt;
  const std::string text = utf8_lossy(platform::console_output_utf8(result->out));
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string trimmed = trim(line);
    if (!trimmed.empty()) return is_clean_path_text(trimmed) ? std::optional<fs::path>(utf8_path(trimmed)) : std::nullopt;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<fs::path> windows_system_folder() {
  const std::string& replaced = settings().common.test_system_folder;
  const std::optional<fs::path> folder = replaced.empty() ? platform::system_folder() : utf8_path(replaced);
  if (!folder || !folder->is_absolute()) return std::nullopt;
  return folder;
}

fs::path powershell_exe() {
  // Never a powershell.exe that the search path or the working folder offers: the system's own.
  if (const auto system = windows_system_folder()) return *system / "WindowsPowerShell" / "v1.0" / "powershell.exe";
  return "powershell.exe";
}

std::optional<fs::path> vscode_logs_dir() {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return std::nullopt;
  return platform::private_folder(tmp, "corvane-vscode-logs");
}

RunResult run_command_with_timeout(const fs::path& program, const std::vector<std::string>& args,
                                   std::chrono::milliseconds limit, const RunOptions& options) {
  return run_prepared(program, args, limit, options, true);
}

RunResult run_command(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options) {
  return run_prepared(program, args, std::nullopt, options, false);
}

void reap_when_done(platform::ChildProcess child) {
  try {
    std::thread([c = std::move(child)]() mutable {
      std::uint32_t code = 0;
      (void)platform::wait(c, code);
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace corvane
