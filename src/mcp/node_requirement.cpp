#include "mcp/node_requirement.h"

#include <system_error>
#include <vector>

#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/files.h"
#include "tools/tool_catalogue.h"

namespace corvane::mcp {
namespace fs = std::filesystem;

std::optional<unsigned> node_major_version(std::string_view output) {
  std::string text = trim(output);
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  rest = rest.substr(0, rest.find('.'));
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<unsigned>(value);
}

Result<fs::path> require_node_22() {
  std::vector<fs::path> candidates = tools::tool_candidate_paths("node");
  if (auto on_path = find_on_path("node")) candidates.push_back(*on_path);
  for (const auto& candidate : candidates) {
    // A plain file only: a folder or a link is skipped without being run.
    if (platform::entry_kind(candidate) != platform::EntryKind::file) continue;
    // A program another account could have planted is not run.
    if (!tools::runnable_candidate(candidate)) continue;
    auto run = run_command_with_timeout(candidate, {"--version"}, settings().mcp.node_probe_timeout);
    if (!run.ok() || run.value().exit_code != 0) continue;
    const auto major = node_major_version(utf8_lossy(run.value().out));
    if (major && *major >= 22) return candidate;
  }
  return fail(std::string(kNodeMissingText));
}

}  // namespace corvane::mcp
