#include "tools/tool_detection.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "tools/npm_lookup.h"
#include "tools/tool_catalogue.h"

namespace corvane::tools {
namespace fs = std::filesystem;

namespace {

ToolStatus not_installed(std::string_view id) { return ToolStatus{std::string(id), false, "", ""}; }

// Runs `exe --version`; the first line of its trimmed output ("已安装" when it printed nothing),
// or none when it could not start, timed out or exited non-zero.
std::optional<std::string> version_of(const fs::path& exe) {
  auto run = run_command_with_timeout(exe, {"--version"}, std::chrono::seconds(settings().tools.probe_timeout_seconds));
  if (!run || run->exit_code != 0) return std::nullopt;
  const std::string out = output_text(run.value()).out;
  if (out.empty()) return std::string("已安装");
  std::string_view first = out;
  if (const auto nl = first.find('\n'); nl != std::string_view::npos) first = first.substr(0, nl);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  return std::string(first);
}

bool is_code_exe(const fs::path& p) { return ascii_lower(path_utf8(p.filename())) == "code.exe"; }

}  // namespace

ToolStatus detect_tool(std::string_view id) {
  // The first program found but not run, said on the page when nothing else answers.
  std::string skipped;
  auto refused = [&](const fs::path& candidate) {
    const auto refusal = candidate_refusal(candidate);
    if (refusal && skipped.empty()) skipped = *refusal;
    return refusal.has_value();
  };
  auto none = [&] {
    ToolStatus status = not_installed(id);
    status.skipped = skipped;
    return status;
  };
  for (const auto& candidate : tool_candidate_paths(id)) {
    if (!path_exists(candidate)) continue;
    // Every candidate is held to the rule of the CLI search: one another account could change
    // counts as missing, is named on standard error and its reason reaches the result.
    if (refused(candidate)) continue;
    // VS Code's own executable opens a window when run: present is enough.
    if (id == "vscode" && is_code_exe(candidate)) {
      std::error_code ec;
      if (!fs::is_regular_file(candidate, ec)) continue;
      return ToolStatus{std::string(id), true, "已安装", path_utf8(candidate)};
    }
    if (auto version = version_of(candidate)) return ToolStatus{std::string(id), true, *version, path_utf8(candidate)};
  }
  const auto name = where_name(id);
  if (!name) return none();
  const auto found = where_with_limit(*name);
  if (!found || refused(*found)) return none();
  if (auto version = version_of(*found)) return ToolStatus{std::string(id), true, *version, path_utf8(*found)};
  return none();
}

std::optional<ToolStatus> probe_tool_version(std::string_view id, const fs::path& executable) {
  if (!path_exists(executable) || !runnable_candidate(executable)) return std::nullopt;
  auto version = version_of(executable);
  if (!version) return std::nullopt;
  return ToolStatus{std::string(id), true, *version, path_utf8(executable)};
}

ToolStatus wait_for_tool_state(std::string_view id, bool wanted) {
  const auto& s = settings().tools;
  const auto deadline = std::chrono::steady_clock::now() + s.wait_deadline;
  while (true) {
    ToolStatus status = detect_tool(id);
    if (status.installed == wanted) return status;
    if (std::chrono::steady_clock::now() >= deadline) return status;
    std::this_thread::sleep_for(s.wait_poll_interval);
  }
}

std::vector<ToolStatus> detect_all_tools() {
  std::vector<ToolStatus> out;
  for (const char* id : {"node", "git", "vscode", "claude", "codex"}) out.push_back(detect_tool(id));
  return out;
}

Answer tool_status_to_ipc(const ToolStatus& status) {
  try {
    return json_text(to_json(status));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace corvane::tools
