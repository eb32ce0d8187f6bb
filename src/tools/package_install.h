#pragma once
// Installing the components that live in the install root from a package (the build's fixed
// one, or a release entry's): <root>/NodeJS, <root>/Git and <root>/VSCode. The install
// dispatch of install_tool calls these.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/common/result.h"
#include "tools/software_release.h"

namespace corvane {
struct AppHandle;
}

namespace corvane::tools {

// `node`, `git` (handed to install_portable_git) or `vscode` (install_vscode_setup) into its
// folder under `root`; any other id: "该组件不支持直接安装". The handle serves Git's dialog only.
Result<std::string> install_tool_package(const AppHandle& handle, const std::string& id, const std::filesystem::path& root,
                                         const std::optional<SoftwareRelease>& release);

}  // namespace corvane::tools
