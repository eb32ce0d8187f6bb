#pragma once
// The elevation functions: the PowerShell text that ends every script library whose requests
// run_proxy_script carries and whose changes need administrator rights (the proxy repair and
// the Git activation). It defines Test-ProxyAdministrator, Invoke-ProxyMutationWorker,
// Get-ElevatedProxyBootstrap (with the elevated worker script) and
// Invoke-AuthorizedProxyRequest, and relies on the library before it for Set-ProxyStage,
// Get-ProxyFailure and Invoke-ProxyRequest.
//
// "inspect" runs in place; "clean" and "restore" run under the per-user mutex
// Local\CorvaneProxyCleanup-<SID>, in place when already elevated, else in an elevated
// PowerShell reached through the pipe corvane-proxy-<32 hex>. Fixed answers (all `fatal`):
// PROXY_SYSTEM_FOLDER (the system folder unknown or not absolute; nothing started, no pipe made),
// PROXY_ELEVATION_CONNECT, PROXY_WORKER_TIMEOUT, PROXY_IDENTITY, PROXY_WORKER.
#include <string_view>

namespace corvane {

// The text of lib/common/scripts/elevation_functions.ps1, starting with
// "function Test-ProxyAdministrator".
std::string_view elevation_functions_script();

}  // namespace corvane
