#include "tools/npm_updates.h"

#include "lib/common/files.h"
#include "lib/common/http_client.h"
#include "lib/common/json_depth.h"
#include "lib/common/json_fields.h"
#include "lib/common/path_utf8.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "tools/npm_install.h"
#include "tools/npm_lookup.h"
#include "tools/tool_detection.h"
#include "tools/versions.h"

namespace corvane::tools {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kPackage = "@anthropic-ai/claude-code";
constexpr const char* kManifest = "node_modules/@anthropic-ai/claude-code/package.json";

// Whether a package document's "name" is exactly Claude Code's package name.
bool names_claude_package(const json& doc) {
  const json& name = json_field(doc, "name");
  return name.is_string() && name.get<std::string>() == kPackage;
}

// The version one registry names as latest, or none for any failure (the reason is dropped).
std::optional<std::string> latest_from(const HttpClient& client, const std::string& base) {
  const auto& s = settings().tools.install;
  HttpRequest request;
  request.url = base + "/@anthropic-ai%2fclaude-code/latest";
  request.headers = {{"Cache-Control", "no-cache"}};
  request.timeout = s.npm_query_timeout;
  request.max_body = s.npm_metadata_limit;
  auto response = client.send(request);
  if (!response) return std::nullopt;
  if (response->status >= 400 && response->status <= 599) return std::nullopt;
  const json doc = parse_json_guarded(response->body);
  if (!names_claude_package(doc)) return std::nullopt;
  const json& version = json_field(doc, "version");
  if (!version.is_string() || !valid_latest_version(version.get<std::string>())) return std::nullopt;
  return version.get<std::string>();
}

// Whether the prefix holds Claude Code's npm package (its manifest names it).
bool holds_claude_package(const fs::path& prefix) {
  auto content = read_file(prefix / utf8_path(kManifest));
  if (!content || !content->has_value()) return false;
  return names_claude_package(parse_json_guarded(**content));
}

bool at_least_latest(const std::string& version, const std::string& latest) {
  const auto order = compare_versions(version, latest);
  return order && *order != Order::Less;
}

}  // namespace

bool valid_latest_version(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    std::uint64_t value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > 4294967295ULL) return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

Result<NpmLatest> fetch_claude_code_latest() {
  auto client = http_client();
  if (!client) return fail(client.error());
  const auto& s = settings().tools.install;
  for (const std::string& base : {s.npm_public_registry, s.npm_mirror_registry}) {
    if (auto version = latest_from(**client, base)) return NpmLatest{std::move(*version), base};
  }
  return fail("无法查询 npm 最新版本，请检查网络后重试（未认定本机已是最新版）");
}

Result<json> read_claude_npm_update() {
  auto latest = fetch_claude_code_latest();
  if (!latest) return fail(latest.error());
  return json{{"ok", true},
              {"release", {{"enabled", true}, {"id", "claude"}, {"source", "npm"}, {"version", latest->version}}}};
}

Result<OperationResult> update_claude_code_npm(const fs::path& root, const std::optional<std::string>& expected) {
  auto latest = fetch_claude_code_latest();
  if (!latest) return fail(latest.error());
  const std::string& v = latest->version;

  const ToolStatus status = detect_tool("claude");
  if (status.installed && at_least_latest(status.version, v)) {
    OperationResult current = operation_success("Claude Code " + status.version + " 已是最新版本，无需更新。");
    current.detected = status;
    return current;
  }
  if (expected && *expected != v) return fail("npm 最新版本已变化，请重新检查更新");

  const auto npm = find_npm_cmd();
  if (!npm) return fail("未找到 npm，请先安装 Node.js");

  fs::path prefix;
  if (status.installed) {
    prefix = utf8_path(status.path).parent_path();
    if (prefix.empty() || !holds_claude_package(prefix)) {
      return fail("当前 Claude Code 不是可识别的 npm 全局安装，请使用原安装方式更新");
    }
  } else if (root.empty()) {
    auto found = npm_global_prefix(*npm);
    if (!found) return fail("未找到 npm 全局安装目录");
    prefix = *found;
  } else {
    auto ensured = ensure_npm_prefix(*npm, root);
    if (!ensured) return fail(ensured.error());
    prefix = *ensured;
  }

  const auto& s = settings().tools.install;
  auto run = run_command_with_timeout(*npm,
                                      {"install", "-g", std::string(kPackage) + "@" + v, "--prefix",
                                       utf8_lossy(path_utf8(prefix)), "--registry=" + latest->registry,
                                       "--prefer-online", "--ignore-scripts=false",
                                       "--allow-scripts=@anthropic-ai/claude-code", "--no-audit", "--no-fund"},
                                      s.claude_update_limit);
  if (!run) return fail("npm 安装失败：" + run.error());
  const OutputText text = output_text(run.value());
  if (run->exit_code != 0) return fail("npm 安装失败\n" + text.out + "\n" + text.err);

  const fs::path shim = prefix / "claude.cmd";
  auto probed = probe_tool_version("claude", shim);
  if (!probed) {
    run_claude_code_install_script(*npm, prefix);
    probed = probe_tool_version("claude", shim);
  }
  if (!probed) return fail("npm 已结束，但未检测到 Claude Code");
  if (!at_least_latest(probed->version, v)) return fail("npm 已结束，但实际版本仍是 " + probed->version + "，请重试");
  if (auto made = ensure_claude_dir(); !made) return fail(made.error());

  OperationResult done = operation_success("Claude Code 已通过 npm 更新到 " + v);
  done.stdout_text = text.out;
  done.stderr_text = text.err;
  done.detected = *probed;
  return done;
}

}  // namespace corvane::tools
