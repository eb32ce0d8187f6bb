#include "lib/common/proxy_script.h"

#include <algorithm>

#include "lib/common/child_io.h"
#include "lib/common/json_depth.h"
#include "lib/common/path_utf8.h"
#include "lib/common/powershell.h"
#include "lib/common/process_runner.h"
#include "lib/common/settings.h"
#include "lib/common/text.h"
#include "platform/process.h"

namespace corvane {
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kNoValidResult = "代理检测没有返回有效结果";
constexpr const char* kTimeout = "代理操作超时，可能已完成部分处理；请重新检测并查看还原备份，勿重复操作。";

}  // namespace

const std::string& proxy_bootstrap_script() {
  static const std::string script = tagged_script("corvane-proxy-bootstrap",
                                                  "\n"
                                                  "[Console]::OutputEncoding=[Text.Encoding]::UTF8\n"
                                                  "try {\n"
                                                  "  $raw=[Console]::In.ReadToEnd()\n"
                                                  "  $parts=$raw -split [char]10\n"
                                                  "  $library=[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String($parts[0].Trim()))\n"
                                                  "  . ([ScriptBlock]::Create($library))\n"
                                                  "  $requestText=[Text.Encoding]::UTF8.GetString([Convert]::FromBase64String($parts[1].Trim()))\n"
                                                  "  $request=$requestText | ConvertFrom-Json\n"
                                                  "  $result=Invoke-AuthorizedProxyRequest $request $library\n"
                                                  "  $result | ConvertTo-Json -Depth 80 -Compress\n"
                                                  "} catch {\n"
                                                  "  if(Get-Command Get-ProxyFailure -ErrorAction SilentlyContinue){\n"
                                                  "    Get-ProxyFailure $_ | ConvertTo-Json -Depth 8 -Compress\n"
                                                  "  } else {\n"
                                                  "    [ordered]@{fatal=$true;code='PROXY_INIT';message='修复模块启动失败，请重新打开 Corvane'} | ConvertTo-Json -Compress\n"
                                                  "  }\n"
                                                  "  exit 1\n"
                                                  "}\n");
  return script;
}

std::string proxy_script_payload(std::string_view library, const nlohmann::json& request) {
  const std::string request_text = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return base64_encode(utf8_lossy(library)) + "\n" + base64_encode(request_text) + "\n";
}

std::optional<std::string> last_brace_line(std::string_view text) {
  std::optional<std::string> found;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string trimmed = trim(line);
    if (!trimmed.empty() && trimmed.front() == '{') found = std::string(line);
    start = end + 1;
  }
  return found;
}

Result<nlohmann::json> run_proxy_script(std::string_view library, const nlohmann::json& request) {
  const CommonSettings& cfg = settings().common;
  const std::string payload = proxy_script_payload(library, request);

  platform::SpawnSpec spec;
  spec.program = path_utf8(powershell_exe());
  spec.args = {"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand",
               encode_powershell_command(proxy_bootstrap_script())};
  spec.stdin_mode = spec.stdout_mode = spec.stderr_mode = platform::Stdio::Pipe;
  spec.creation_flags = kCreateNoWindow;
  platform::ChildProcess child;
  if (platform::spawn(spec, child)) return fail("无法启动本机代理检测");
  if (!platform::pipe_open(child, platform::ChildStream::In)) return fail("无法打开检测输入");
  if (!platform::pipe_open(child, platform::ChildStream::Out)) return fail("无法打开检测输出");
  if (!platform::pipe_open(child, platform::ChildStream::Err)) return fail("无法打开检测错误输出");

  ChildPipes pipes(child);
  pipes.input = payload;
  pipes.out_cap = cfg.proxy_script_stdout_cap;
  pipes.err_cap = cfg.proxy_script_stderr_cap;
  pipes.start();

  const auto poll = std::max(std::chrono::milliseconds(1), cfg.proxy_script_poll_interval);
  const auto deadline = Clock::now() + cfg.proxy_script_limit;
  auto wait_step = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), poll);
  };
  std::optional<std::uint32_t> exit_code;
  for (;;) {
    const std::error_code ec = platform::try_wait(child, exit_code);
    if (!ec && exit_code) break;
    if (ec || Clock::now() >= deadline) {
      // Only PowerShell itself: what the library started on its own is left alone.
      platform::kill_process(child);
      std::uint32_t ignored = 0;
      (void)platform::wait(child, ignored);
      return fail(kTimeout);
    }
    pipes.step(wait_step());
  }
  // Read what is left, but not past the limit (a process the script left behind may hold the
  // pipes open).
  while (!pipes.outputs_closed() && Clock::now() < deadline) pipes.step(wait_step());
  pipes.close_all();

  // Standard output beyond its cap was drained and dropped: an earlier line must not pass as
  // the answer. Standard error is read only so that its pipe drains; what it holds does not count.
  if (pipes.out_discarded || !valid_utf8(pipes.out)) return fail(kNoValidResult);
  const auto line = last_brace_line(pipes.out);
  if (!line) return fail(kNoValidResult);
  nlohmann::json answer = parse_json_guarded(*line);
  if (answer.is_discarded()) return fail("代理检测结果无法解析");
  const bool fatal = answer.is_object() && answer.contains("fatal") && answer["fatal"].is_boolean() &&
                     answer["fatal"].get<bool>();
  if (*exit_code == 0 && !fatal) return answer;
  if (answer.is_object() && answer.contains("message") && answer["message"].is_string()) {
    return fail(answer["message"].get<std::string>());
  }
  return fail("代理操作失败，请重新检测");
}

}  // namespace corvane
