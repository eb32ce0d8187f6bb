#pragma once
// CC Switch on this machine: where it is installed (and in which version), whether it runs,
// stopping it and starting it again. Nothing here writes to the machine except the stop and
// the start of the CC Switch process.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/operation_result.h"
#include "lib/common/result.h"

namespace corvane::companions {

// A file: its metadata reads (links followed) and it is neither a folder nor a link itself.
bool is_plain_file(const std::filesystem::path& path);

// The first of base/name that is a file, or none.
std::optional<std::filesystem::path> first_existing_path(const std::filesystem::path& base,
                                                         std::initializer_list<std::string_view> names);

// install root, %LOCALAPPDATA%\Programs, %LOCALAPPDATA%, %ProgramFiles%, %ProgramFiles(x86)%, each
// with "CC Switch\cc-switch.exe" then "CC Switch\CC Switch.exe". A base that is not stored,
// unset, empty or not absolute gives no candidates.
std::vector<std::filesystem::path> cc_switch_candidates();

// The uninstall-information query (its publisher key filled in).
std::string cc_switch_query_script();

// Reads the query's "version|path" answer; the executable when one is found.
struct QueryHit {
  std::string version;
  std::filesystem::path executable;
};
std::optional<QueryHit> read_cc_switch_query(std::string_view answer);

// The status with id "cc-switch"; never fails.
ToolStatus detect_cc_switch_installation();

// The fixed scripts of the running test and the stop.
const std::string& cc_switch_running_script();
const std::string& cc_switch_stop_script();
// True when one line of the running test's output, trimmed, is exactly "1".
bool running_answer(std::string_view output);

// Whether a process named cc-switch runs; false on any failure.
bool cc_switch_running();
// Stops every cc-switch process (nothing to do, and no pause, when none runs).
Result<void> stop_cc_switch();
// Starts the executable without arguments and without waiting for it.
Result<void> launch_detached(const std::filesystem::path& executable);

}  // namespace corvane::companions
