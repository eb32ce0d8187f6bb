#include "tools/install_dispatch.h"

#include <system_error>

#include "lib/common/path_utf8.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "tools/git_install.h"
#include "tools/npm_install.h"
#include "tools/package_install.h"
#include "tools/release_lookup.h"
#include "tools/tool_catalogue.h"
#include "tools/tool_detection.h"
#include "tools/vscode_install.h"
#include "tools/winget.h"

namespace corvane::tools {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNodeWingetPackage = "OpenJS.NodeJS.LTS";

OperationResult installed_result(std::string message, const ToolStatus& status, std::string out = "",
                                 std::string err = "") {
  OperationResult r = operation_success(std::move(message));
  r.stdout_text = std::move(out);
  r.stderr_text = std::move(err);
  r.detected = status;
  return r;
}

std::string installed_line(const std::string& id, const ToolStatus& status) {
  return id + " 安装完成\n" + status.version;
}

// The fixed Node.js package once more, after winget: its message (or error) and, after a
// success, the detection that followed.
struct PackageAgain {
  Result<std::string> message;
  ToolStatus status;
};

PackageAgain node_package_again(const AppHandle& handle, const fs::path& root) {
  PackageAgain again{install_tool_package(handle, "node", root, std::nullopt), ToolStatus{"node", false, "", ""}};
  if (again.message) again.status = wait_for_tool_state("node", true);
  return again;
}

OperationResult node_through_winget(const AppHandle& handle, const std::string& id, const fs::path& root) {
  const fs::path folder = root / utf8_path(component_dir_name("node"));
  std::error_code ec;
  fs::create_directories(folder, ec);

  const auto limit = settings().tools.install.winget_install_limit;
  const auto args = winget_install_args(kNodeWingetPackage, utf8_lossy(path_utf8(folder)));
  RunResult run = run_winget(args, limit);
  if (winget_source_broken(run)) {
    reset_winget_source();
    run = run_winget(args, limit);
  }

  if (!run.ok()) {
    const std::string& e = run.error();
    const PackageAgain again = node_package_again(handle, root);
    if (!again.message) return operation_failure("winget 无法启动：" + e + "\n直接安装也失败：" + again.message.error());
    if (!again.status.installed) return operation_failure("winget 无法启动：" + e + "\n直接安装后仍未检测到 " + id);
    return installed_result(*again.message + "\n" + installed_line(id, again.status), again.status);
  }

  const OutputText text = output_text(run.value());
  // A non-zero exit is judged by the detection alone: a copy found now (even an older one) counts.
  const ToolStatus status = run->exit_code == 0 ? wait_for_tool_state("node", true) : detect_tool("node");
  if (status.installed) return installed_result(installed_line(id, status), status, text.out, text.err);
  const PackageAgain again = node_package_again(handle, root);
  if (!again.message) {
    return operation_failure(id + " 安装失败。winget 输出：\n" + text.out + "\n" + text.err + "\n直接安装也失败：" +
                             again.message.error());
  }
  if (!again.status.installed) return operation_failure("直接安装完成后仍未检测到 " + id + "\n" + *again.message);
  return installed_result(*again.message + "\n" + installed_line(id, again.status), again.status, text.out,
                          text.err);
}

}  // namespace

Result<OperationResult> install_from_release(const AppHandle& handle, const std::string& id, const fs::path& root,
                                             const SoftwareRelease& release) {
  if (auto current = up_to_date_result(release, detect_tool(id))) return std::move(*current);
  if (id != "git" && id != "node" && id != "vscode") return fail("该组件不使用 COS 更新");
  auto installed = install_tool_package(handle, id, root, release);
  if (!installed) return fail(installed.error());
  OperationResult result = operation_success(*installed);
  result.detected = wait_for_tool_state(id, true);
  return verify_release_installed(std::move(result), release);
}

OperationResult install_tool_by_id(const AppHandle& handle, const std::string& id,
                                   const std::optional<std::string>& wanted, const fs::path& root) {
  auto release = find_software_release(id, wanted);
  if (!release) return operation_failure(release.error());
  if (release->has_value()) {
    auto done = install_from_release(handle, id, root, **release);
    if (!done) return operation_failure(done.error());
    return std::move(*done);
  }

  if (id == "git") {
    auto installed = install_portable_git(handle, root / utf8_path(component_dir_name("git")), std::nullopt);
    if (!installed) return operation_failure(installed.error());
    const ToolStatus status = wait_for_tool_state("git", true);
    if (!status.installed) return operation_failure("Git目录已处理，但未验证到可运行版本，请重新检测");
    return installed_result(*installed, status);
  }
  if (id == "vscode") {
    auto installed = install_vscode_setup(root / utf8_path(component_dir_name("vscode")), std::nullopt);
    if (!installed) return operation_failure(installed.error());
    const ToolStatus status = wait_for_tool_state("vscode", true);
    if (!status.installed) return operation_failure(*installed + "\n安装程序已退出，但仍未检测到 VS Code，请重试。");
    return installed_result(*installed, status);
  }
  if (id == "node") {
    // The package's own error is dropped: winget gets its turn either way.
    if (auto installed = install_tool_package(handle, "node", root, std::nullopt)) {
      const ToolStatus status = wait_for_tool_state("node", true);
      if (status.installed) return installed_result(*installed + "\n" + installed_line(id, status), status);
    }
    return node_through_winget(handle, id, root);
  }
  if (id == "codex") return install_npm_global_tool("codex", root);
  return operation_failure("未知组件");
}

}  // namespace corvane::tools
