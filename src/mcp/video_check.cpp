#include "mcp/video_check.h"

#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "mcp/claude_json.h"
#include "mcp/node_requirement.h"
#include "mcp/path_text.h"
#include "mcp/video_install.h"
#include "mcp/video_mcp.h"
#include "mcp/video_release.h"

namespace corvane::mcp {
namespace fs = std::filesystem;

Result<nlohmann::ordered_json> check_video_mcp_connection() {
  auto status = video_mcp_status();
  if (!status) return fail(status.error());
  auto component = video_install_dir();
  if (!component) return fail(component.error());
  const auto installed = read_installed_release(*component);
  // A damaged copy counts as not installed in the status; the answer names the damage, which
  // an install repairs.
  const fs::path folder = installed ? version_folder(*component, *installed) : fs::path();
  if (installed) {
    if (auto verified = verify_component_files(folder, *installed); !verified) return fail(verified.error());
  }
  if ((*status)["managed"] != true) return fail("请先保存并启用当前视频 MCP 配置");
  if (!installed) return fail("请先安装视频 MCP");
  const fs::path script = join_path(folder, kVideoCheckScript);
  auto config = claude_json_path();
  if (!config) return fail(config.error());
  auto node = require_node_22();
  if (!node) return fail(node.error());

  auto run = run_command_with_timeout(*node, {path_text(script), path_text(*config)},
                                      settings().mcp.video_check_timeout);
  if (!run.ok()) return fail("连接检查超时，请检查环境和网络");
  // Exactly one JSON value; the exit code carries no meaning.
  const std::string& out = run.value().out;
  if (!parse_json_strict(out)) return fail("连接检查未返回有效结果；未提交生成任务");
  return nlohmann::ordered_json::parse(out);
}

}  // namespace corvane::mcp
