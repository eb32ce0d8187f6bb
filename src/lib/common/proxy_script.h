#pragma once
// The PowerShell request runner: one request against a fixed PowerShell script library that
// answers with one JSON object. Library and request travel through standard input (Base64
// lines), never through a command line, so no value of the request changes what PowerShell
// executes.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/common/result.h"

namespace corvane {

// Runs `request` (sent as compact JSON with sorted keys) against `library`, which defines
// Invoke-AuthorizedProxyRequest (and may define Get-ProxyFailure). Answers the library's
// JSON answer, or one of the failure texts:
//   "无法启动本机代理检测"            PowerShell could not be started
//   "无法打开检测输入" / "无法打开检测输出" / "无法打开检测错误输出"
//   "代理操作超时，可能已完成部分处理；请重新检测并查看还原备份，勿重复操作。"   after 300 s
//   "代理检测没有返回有效结果"        no line starting with '{' (also: invalid UTF-8, or standard
//                                    output beyond its cap, which is drained and discarded;
//                                    standard error is drained and ignored, whatever its size)
//   "代理检测结果无法解析"            the last '{' line is not JSON
//   the answer's `message` (a JSON string) or "代理操作失败，请重新检测"   on a non-zero
//                                    exit code or `fatal` true
// Blocks for up to CommonSettings::proxy_script_limit.
Result<nlohmann::json> run_proxy_script(std::string_view library, const nlohmann::json& request);

// The fixed start-up script that PowerShell receives as -EncodedCommand (tagged
// "<# corvane-proxy-bootstrap #>").
const std::string& proxy_bootstrap_script();

// The standard-input payload: Base64(library UTF-8) LF Base64(request JSON) LF.
std::string proxy_script_payload(std::string_view library, const nlohmann::json& request);

// The answer line of a standard-output text: the last line (split at LF, a CR before it
// dropped) whose first non-blank character is '{'; none when there is no such line.
std::optional<std::string> last_brace_line(std::string_view text);

}  // namespace corvane
