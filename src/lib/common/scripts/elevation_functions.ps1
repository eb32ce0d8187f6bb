function Test-ProxyAdministrator {
  # True only for an elevated token: a filtered token of an administrator is not in the role.
  $identity = [Security.Principal.WindowsIdentity]::GetCurrent()
  try {
    $principal = New-Object Security.Principal.WindowsPrincipal($identity)
    return [bool]$principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)
  } finally {
    $identity.Dispose()
  }
}

function Invoke-ProxyMutationWorker {
  param($Request, [string]$ExpectedSid)
  Set-ProxyStage 'identity'
  $currentSid = [Security.Principal.WindowsIdentity]::GetCurrent().User.Value
  if (-not [string]::Equals($currentSid, $ExpectedSid, [StringComparison]::Ordinal)) {
    throw '授权账号与当前用户不同'
  }
  Set-ProxyStage 'elevation'
  if (-not (Test-ProxyAdministrator)) {
    throw '当前进程没有管理员权限'
  }
  # One clean-up, restore or Git activation per user at a time; never waited for.
  $mutex = New-Object System.Threading.Mutex($false, ('Local\CorvaneProxyCleanup-' + $ExpectedSid))
  $acquired = $false
  try {
    Set-ProxyStage 'busy'
    try {
      $acquired = $mutex.WaitOne(0)
    } catch {
      if ($_.Exception.GetBaseException() -is [System.Threading.AbandonedMutexException]) {
        $acquired = $true
      } else {
        throw
      }
    }
    if (-not $acquired) {
      throw '已有代理清理或还原任务正在执行，请稍候'
    }
    return Invoke-ProxyRequest $Request
  } finally {
    if ($acquired) {
      $mutex.ReleaseMutex()
    }
    $mutex.Dispose()
  }
}

function Get-ElevatedProxyBootstrap {
  param([string]$Pipe, [string]$Nonce, [string]$Sha256, [string]$Sid)
  if ($Pipe -cnotmatch '\Acorvane-proxy-[0-9a-fA-F]{32}\z') { throw '管道名称无效' }
  if ($Nonce -cnotmatch '\A[0-9a-fA-F]{32}\z') { throw '校验码无效' }
  if ($Sha256 -cnotmatch '\A[0-9a-fA-F]{64}\z') { throw '任务摘要无效' }
  if ($Sid -cnotmatch '\AS-1-[0-9]+(-[0-9]+)*\z') { throw '用户标识无效' }
  $worker = @'
$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [Text.Encoding]::UTF8
$client = $null
$reader = $null
$writer = $null
try {
  $client = New-Object System.IO.Pipes.NamedPipeClientStream('.', '__PIPE__', [System.IO.Pipes.PipeDirection]::InOut, [System.IO.Pipes.PipeOptions]::None, [System.Security.Principal.TokenImpersonationLevel]::Identification)
  $client.Connect(15000)
  $utf8 = New-Object System.Text.UTF8Encoding($false)
  $reader = New-Object System.IO.StreamReader($client, $utf8, $false, 4096, $true)
  $writer = New-Object System.IO.StreamWriter($client, $utf8, 4096, $true)
  $writer.NewLine = "`n"
  $writer.AutoFlush = $true
  $writer.WriteLine('__NONCE__')
  $line = $reader.ReadLine()
  if ([string]::IsNullOrEmpty($line) -or $line.Length -gt 2097152) {
    throw 'payload line'
  }
  $bytes = [Convert]::FromBase64String($line)
  $hasher = [System.Security.Cryptography.SHA256]::Create()
  try {
    $digest = -join ($hasher.ComputeHash($bytes) | ForEach-Object { $_.ToString('x2') })
  } finally {
    $hasher.Dispose()
  }
  if (-not [string]::Equals($digest, '__SHA256__', [StringComparison]::Ordinal)) {
    throw 'payload digest'
  }
  $payload = $utf8.GetString($bytes) | ConvertFrom-Json
  $currentSid = [Security.Principal.WindowsIdentity]::GetCurrent().User.Value
  if (-not [string]::Equals($currentSid, '__SID__', [StringComparison]::Ordinal)) {
    $identityFailure = [ordered]@{ fatal = $true; code = 'PROXY_IDENTITY'; stage = 'identity'; message = '授权账号与当前用户不同，请用原账号的管理员权限重试' }
    $writer.WriteLine((ConvertTo-Json -InputObject $identityFailure -Compress))
    exit 1
  }
  # The library text arrived under the digest fixed in this script's own command line.
  . ([ScriptBlock]::Create([string]$payload.library))
  try {
    $result = Invoke-ProxyMutationWorker $payload.request '__SID__'
  } catch {
    $result = Get-ProxyFailure $_
  }
  $writer.WriteLine((ConvertTo-Json -InputObject $result -Depth 80 -Compress))
} catch {
  if ($null -ne $writer) {
    try {
      $workerFailure = [ordered]@{ fatal = $true; code = 'PROXY_WORKER'; stage = 'worker'; message = '管理员处理进程未完成，请重新检测确认状态' }
      $writer.WriteLine((ConvertTo-Json -InputObject $workerFailure -Compress))
    } catch {
    }
  }
  exit 1
} finally {
  if ($null -ne $writer) { $writer.Dispose() }
  if ($null -ne $reader) { $reader.Dispose() }
  if ($null -ne $client) { $client.Dispose() }
}
'@
  return $worker.Replace('__PIPE__', $Pipe).Replace('__NONCE__', $Nonce).Replace('__SHA256__', $Sha256).Replace('__SID__', $Sid)
}

function Invoke-AuthorizedProxyRequest {
  param($Request, [string]$Library)
  $mode = [string]$Request.mode
  if ($mode -ceq 'inspect') {
    return Invoke-ProxyRequest $Request
  }
  if ($mode -cne 'clean' -and $mode -cne 'restore') {
    Set-ProxyStage 'validate'
    throw '不支持的请求类型'
  }
  $sid = [Security.Principal.WindowsIdentity]::GetCurrent().User.Value
  if (Test-ProxyAdministrator) {
    return Invoke-ProxyMutationWorker $Request $sid
  }
  Set-ProxyStage 'elevation'
  # The elevated program lies in the system folder as the system names it (GetSystemDirectory),
  # never in one an environment variable names: a user variable of that kind is any process's to set.
  # Without an absolute folder it could be any powershell.exe on the current drive.
  $system = [Environment]::SystemDirectory
  if ([string]::IsNullOrEmpty($system) -or $system -cnotmatch '\A(?:[A-Za-z]:\\|\\\\[^\\])') {
    return [ordered]@{ fatal = $true; code = 'PROXY_SYSTEM_FOLDER'; message = '无法确定 Windows 系统目录，已停止提权操作' }
  }
  $pipeName = 'corvane-proxy-' + [Guid]::NewGuid().ToString('N')
  $nonce = [Guid]::NewGuid().ToString('N')
  $utf8 = New-Object System.Text.UTF8Encoding($false)
  $payloadText = ConvertTo-Json -InputObject ([ordered]@{ request = $Request; library = $Library }) -Depth 90 -Compress
  $payloadBytes = $utf8.GetBytes($payloadText)
  $hasher = [System.Security.Cryptography.SHA256]::Create()
  try {
    $digest = -join ($hasher.ComputeHash($payloadBytes) | ForEach-Object { $_.ToString('x2') })
  } finally {
    $hasher.Dispose()
  }
  $security = New-Object System.IO.Pipes.PipeSecurity
  $security.SetAccessRuleProtection($true, $false)
  foreach ($account in @($sid, 'S-1-5-18', 'S-1-5-32-544')) {
    $identifier = New-Object System.Security.Principal.SecurityIdentifier($account)
    $rule = New-Object System.IO.Pipes.PipeAccessRule($identifier, [System.IO.Pipes.PipeAccessRights]::ReadWrite, [System.Security.AccessControl.AccessControlType]::Allow)
    $security.AddAccessRule($rule)
  }
  $server = $null
  $reader = $null
  $writer = $null
  $process = $null
  try {
    $server = New-Object System.IO.Pipes.NamedPipeServerStream($pipeName, [System.IO.Pipes.PipeDirection]::InOut, 1, [System.IO.Pipes.PipeTransmissionMode]::Byte, [System.IO.Pipes.PipeOptions]::Asynchronous, 4096, 4096, $security)
    $bootstrap = Get-ElevatedProxyBootstrap $pipeName $nonce $digest $sid
    $encoded = [Convert]::ToBase64String([Text.Encoding]::Unicode.GetBytes($bootstrap))
    $program = Join-Path $system 'WindowsPowerShell\v1.0\powershell.exe'
    try {
      $process = Start-Process -FilePath $program -Verb RunAs -WindowStyle Hidden -PassThru -ArgumentList @('-NoLogo', '-NoProfile', '-NonInteractive', '-ExecutionPolicy', 'Bypass', '-EncodedCommand', $encoded)
    } catch {
      return Get-ProxyFailure $_
    }
    $connection = $server.BeginWaitForConnection($null, $null)
    if (-not $connection.AsyncWaitHandle.WaitOne(20000)) {
      return [ordered]@{ fatal = $true; code = 'PROXY_ELEVATION_CONNECT'; message = '管理员进程连接超时，未发送清理任务，请重试' }
    }
    $server.EndWaitForConnection($connection)
    $reader = New-Object System.IO.StreamReader($server, $utf8, $false, 4096, $true)
    $writer = New-Object System.IO.StreamWriter($server, $utf8, 4096, $true)
    $writer.NewLine = "`n"
    $writer.AutoFlush = $true
    $first = $reader.ReadLineAsync()
    if (-not $first.Wait(5000)) {
      throw '管理员进程未按时确认'
    }
    if (-not [string]::Equals($first.Result, $nonce, [StringComparison]::Ordinal)) {
      throw '管理员进程确认失败'
    }
    $writer.WriteLine([Convert]::ToBase64String($payloadBytes))
    $answer = $reader.ReadLineAsync()
    if (-not $answer.Wait(120000)) {
      return [ordered]@{ fatal = $true; code = 'PROXY_WORKER_TIMEOUT'; message = '管理员任务仍未返回，请稍后重新检测；不要重复清理' }
    }
    $line = $answer.Result
    if ([string]::IsNullOrEmpty($line) -or $line.Length -gt 2097152) {
      throw '管理员进程返回异常'
    }
    return ($line | ConvertFrom-Json)
  } finally {
    if ($null -ne $writer) { try { $writer.Dispose() } catch { } }
    if ($null -ne $reader) { try { $reader.Dispose() } catch { } }
    if ($null -ne $server) { $server.Dispose() }
    if ($null -ne $process) { $process.Dispose() }
  }
}
