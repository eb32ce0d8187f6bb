#include "tools/package_install.h"

#include "tools/git_install.h"
#include "tools/node_install.h"
#include "tools/vscode_install.h"

namespace corvane::tools {

Result<std::string> install_tool_package(const AppHandle& handle, const std::string& id, const std::filesystem::path& root,
                                         const std::optional<SoftwareRelease>& release) {
  if (id == "node") return install_node_package(root / "NodeJS", release);
  if (id == "git") return install_portable_git(handle, root / "Git", release);
  if (id == "vscode") return install_vscode_setup(root / "VSCode", release);
  return fail("该组件不支持直接安装");
}

}  // namespace corvane::tools
