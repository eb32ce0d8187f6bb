#include "tools/vscode/vscode_cli.h"

#include <nlohmann/json.hpp>

#include "lib/answer.h"
#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "tools/tool_catalogue.h"

namespace corvane::tools::vscode {
namespace fs = std::filesystem;

std::string progress_json(const VscodeProgress& progress) {
  nlohmann::ordered_json payload;
  payload["stage"] = progress.stage;
  payload["message"] = progress.message;
  return json_text(payload);
}

void emit_vscode_progress(const AppHandle& app, std::string_view stage, std::string_view message) {
  app.emit(kProgressEvent, progress_json({std::string(stage), std::string(message)}));
}

void emit_vscode_error(const AppHandle& app, std::string_view message) { emit_vscode_progress(app, "error", message); }

namespace {

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<fs::path> first_candidate(const std::vector<fs::path>& candidates,
                                        std::initializer_list<std::string_view> names) {
  for (const auto& candidate : candidates) {
    const std::string name = path_utf8(candidate.filename());
    bool named = false;
    for (auto wanted : names) named = named || equals_ci(name, wanted);
    if (named && regular_file(candidate) && runnable_candidate(candidate)) return candidate;
  }
  return std::nullopt;
}

// where.exe's answer for `name`, held to the rule of the candidates: a launcher another account
// could have planted on the Path is named on standard error and counts as not found.
std::optional<fs::path> runnable_on_path(std::string_view name) {
  auto found = find_on_path(name);
  if (found && regular_file(*found) && runnable_candidate(*found)) return found;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_vscode_cli() {
  const auto candidates = tool_candidate_paths("vscode");
  if (auto script = first_candidate(candidates, {"code.cmd", "code-insiders.cmd"})) return script;
  for (const char* name : {"code.cmd", "code-insiders.cmd"}) {
    if (auto found = runnable_on_path(name)) return found;
  }
  if (auto exe = first_candidate(candidates, {"Code.exe", "Code - Insiders.exe"})) return exe;
  return runnable_on_path("code.exe");
}

std::optional<std::string> listed_extension_version(std::string_view listing, std::string_view extension_id) {
  std::size_t start = 0;
  while (start <= listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view raw = listing.substr(start, end - start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line = trim(raw);
    const std::size_t at = line.find('@');
    if (at != std::string::npos && at == extension_id.size() && equals_ci(std::string_view(line).substr(0, at), extension_id))
      return trim(std::string_view(line).substr(at + 1));
    if (end == listing.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> vscode_list_extensions(const fs::path& launcher, std::string_view extension_id) {
  auto run = run_command_with_timeout(launcher, {"--list-extensions", "--show-versions"},
                                      settings().vscode.list_limit);
  if (!run || run->exit_code != 0) return std::nullopt;
  return listed_extension_version(output_text(run.value()).out, extension_id);
}

std::string launcher_failure_reason(const ChildOutput& output) {
  const OutputText text = output_text(output);
  return text.err.empty() ? text.out : text.err;
}

std::optional<std::string> vscode_install_extension(const AppHandle& app, const fs::path& launcher,
                                                    const fs::path& package, std::string_view display_name) {
  emit_vscode_progress(app, "install", "正在通过 VS Code CLI 安装" + std::string(display_name) + "…");
  auto run = run_command_with_timeout(launcher, {"--install-extension", path_utf8(package), "--force"},
                                      settings().vscode.install_limit);
  if (run.timed_out()) return std::string("VS Code 扩展安装超过 60 秒，已停止等待，请关闭 VS Code 后重试。");
  if (!run) return "启动 VS Code 扩展安装失败：" + run.error();
  if (run->exit_code == 0) return std::nullopt;
  return launcher_failure_reason(run.value());
}

}  // namespace corvane::tools::vscode
