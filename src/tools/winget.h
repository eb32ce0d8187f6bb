#pragma once
// winget: the Node.js install when the fixed package did not give a working Node.js, the
// repair of a broken winget source, and the removal of tools that another installer placed.
// winget is started by name, hidden, and every run has a time limit (install_settings.h).
#include <chrono>
#include <string>
#include <vector>

#include "lib/common/process_runner.h"

namespace corvane::tools {

// Runs winget.exe with `args`. A run stopped at `limit` counts as one that ended without
// success: exit code 1, nothing on standard output, the runner's time-out text on standard
// error. A winget that cannot start stays a runner error.
RunResult run_winget(const std::vector<std::string>& args, std::chrono::milliseconds limit);

// The twelve install arguments of a package into a folder.
std::vector<std::string> winget_install_args(const std::string& package, const std::string& location);
// The nine uninstall arguments of a package.
std::vector<std::string> winget_uninstall_args(const std::string& package);

// Whether a finished, unsuccessful run reports a broken source (its output, lower-cased,
// holds one of the known markers).
bool winget_source_broken(const RunResult& outcome);

// `source reset --force` then `source update`; neither outcome is looked at.
void reset_winget_source();

// "\n" + trimmed stdout + "\n" + trimmed stderr; empty when winget did not start.
std::string format_winget_output(const RunResult& outcome);

}  // namespace corvane::tools
