#pragma once
// VS Code's command line as the other VS Code steps use it: finding the launcher, asking it
// for an extension's installed version, installing a VSIX through it, and the progress event
// corvane:claude-vscode-progress.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.h"
#include "lib/common/process_runner.h"

namespace corvane::tools::vscode {

inline constexpr const char* kProgressEvent = "corvane:claude-vscode-progress";

// The event's payload {stage, message}; stages: detect, download, install, configure,
// uninstall, complete, error.
struct VscodeProgress {
  std::string stage;
  std::string message;
};
std::string progress_json(const VscodeProgress& progress);

// A failed emit is ignored.
void emit_vscode_progress(const AppHandle& app, std::string_view stage, std::string_view message);
void emit_vscode_error(const AppHandle& app, std::string_view message);

// code.cmd / code-insiders.cmd among the vscode candidates, then where.exe for them, then
// Code.exe / Code - Insiders.exe among the candidates, then where.exe for code.exe. Each must
// be a regular file that `runnable_candidate` accepts, where.exe's answers too.
std::optional<std::filesystem::path> find_vscode_cli();

// The version of `extension_id` in `--list-extensions --show-versions` output: the first line
// "<id>@<version>" whose id equals it ignoring ASCII case.
std::optional<std::string> listed_extension_version(std::string_view listing, std::string_view extension_id);

// Runs the launcher's listing; nothing when it cannot run, times out, exits non-zero or does
// not list the extension.
std::optional<std::string> vscode_list_extensions(const std::filesystem::path& launcher, std::string_view extension_id);

// --install-extension <package> --force; nothing on success, else the failure text (the
// launcher's trimmed standard error, else its standard output, which may be empty).
std::optional<std::string> vscode_install_extension(const AppHandle& app, const std::filesystem::path& launcher,
                                                    const std::filesystem::path& package,
                                                    std::string_view display_name);

// The reason of a launcher run that exited non-zero: trimmed standard error, else standard output.
std::string launcher_failure_reason(const ChildOutput& output);

}  // namespace corvane::tools::vscode
