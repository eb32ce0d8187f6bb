#include "tools/npm_lookup.h"

#include <chrono>
#include <system_error>

#include "lib/common/path_text_check.h"
#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "lib/install_root.h"
#include "platform/console_text.h"
#include "platform/os.h"
#include "tools/tool_catalogue.h"

namespace corvane::tools {
namespace fs = std::filesystem;

namespace {

std::chrono::milliseconds probe_limit() { return std::chrono::seconds(settings().tools.probe_timeout_seconds); }

}  // namespace

std::optional<fs::path> find_npm_cmd() {
  std::vector<fs::path> candidates;
  if (auto root = load_install_root()) {
    if (auto p = join_candidate(path_utf8(*root), "NodeJS/npm.cmd")) candidates.push_back(*p);
  }
  if (auto p = join_candidate(platform::env("ProgramFiles"), "nodejs/npm.cmd")) candidates.push_back(*p);
  if (auto p = join_candidate(platform::env("LOCALAPPDATA"), "Programs/nodejs/npm.cmd")) candidates.push_back(*p);
  for (const auto& c : candidates) {
    if (path_exists(c) && runnable_candidate(c)) return c;
  }
  auto found = where_with_limit("npm.cmd");
  if (found && !runnable_candidate(*found)) return std::nullopt;
  return found;
}

std::optional<std::string> parse_npm_prefix(std::string_view output) {
  std::size_t start = 0;
  while (start <= output.size()) {
    const auto nl = output.find('\n', start);
    std::string_view line = output.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string t = trim(line);
    if (!t.empty() && t != "null" && t != "undefined") {
      while (!t.empty() && t.front() == '"') t.erase(t.begin());
      while (!t.empty() && t.back() == '"') t.pop_back();
      if (t.empty() || !is_clean_path_text(t)) return std::nullopt;
      return t;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return std::nullopt;
}

std::optional<fs::path> npm_global_prefix(const fs::path& npm) {
  auto run = run_command_with_timeout(npm, {"config", "get", "prefix"}, probe_limit());
  if (!run || run->exit_code != 0) return std::nullopt;
  auto prefix = parse_npm_prefix(output_text(run.value()).out);
  if (!prefix) return std::nullopt;
  return utf8_path(*prefix);
}

std::optional<fs::path> where_with_limit(std::string_view name) {
  RunOptions options;
  if (auto path = refreshed_path()) options.env.emplace_back("PATH", *path);
  auto run = run_command_with_timeout(utf8_path(settings().common.where_program), {std::string(name)}, probe_limit(), options);
  if (!run || run->exit_code != 0) return std::nullopt;
  const std::string text = utf8_lossy(platform::console_output_utf8(run->out));
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    std::string line = trim(std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (!line.empty()) return is_clean_path_text(line) ? std::optional<fs::path>(utf8_path(line)) : std::nullopt;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return std::nullopt;
}

}  // namespace corvane::tools
