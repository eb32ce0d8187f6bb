# Proxy repair library: inspection, clean-up with backup, and restore. Loaded whole by the
# request runner's bootstrap, which calls Invoke-AuthorizedProxyRequest with one request.
# A request carries data only; every place read or written is fixed here, and every action is
# validated against those places before use. Failures carry no proxy value, password or script.
$ErrorActionPreference = 'Stop'
$script:ProxyStage = 'init'
$script:ProxyBackupId = $null
$script:ProxyGitProgram = $null
[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding($false)

$script:ProxyNames = @('HTTP_PROXY', 'HTTPS_PROXY', 'ALL_PROXY', 'NO_PROXY', 'FTP_PROXY', 'SOCKS_PROXY')
$script:ProcessNames = @('clash-verge', 'clash', 'clash for windows', 'verge-mihomo', 'mihomo', 'v2rayN', 'v2ray', 'xray',
  'sing-box', 'singbox', 'FlClash', 'nekoray', 'nekobox', 'hiddify', 'Shadowsocks')
$script:ReportProcessNames = @('clash-verge-service', 'ClashVergeService', 'sing-box-service')
$script:ProtectedProcesses = @('NisSrv', 'MsMpEng', 'SecurityHealthService', 'WinDefend', 'svchost', 'services', 'lsass',
  'wininit', 'winlogon', 'System', 'smss', 'csrss')
$script:InternetKey = 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
$script:UserEnvironmentKey = 'HKCU:\Environment'
$script:MachineEnvironmentKey = 'HKLM:\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
$script:ProxyStageMessages = @{
  'init' = '修复模块启动失败，请重新打开 Corvane'
  'identity' = '授权账号与当前用户不同，请用原账号的管理员权限重试'
  'elevation' = '管理员授权未完成，本次未修改代理设置'
  'validate' = '清理项目校验失败，请重新检测'
  'snapshot' = '代理状态读取失败，请重新检测'
  'backup-directory' = '无法创建备份目录，本次未清理'
  'backup-access' = '无法设置备份目录访问权限，本次未清理'
  'backup-write' = '代理备份写入失败，本次未清理'
  'backup-verify' = '代理备份校验失败，本次未清理'
  'backup-read' = '代理备份读取失败，请检查备份是否存在'
  'clean' = '所选项目处理失败，请查看逐项结果'
  'restore' = '还原失败，请查看逐项结果；备份仍保留'
  'busy' = '已有代理清理或还原任务正在执行，请稍候'
}

function Set-ProxyStage {
  param([string]$Stage)
  $script:ProxyStage = $Stage
}

function Test-InList {
  param([string]$Value, $List)
  foreach ($entry in $List) {
    if ([string]::Equals($Value, [string]$entry, [StringComparison]::OrdinalIgnoreCase)) { return $true }
  }
  return $false
}

function Get-ProxyErrorCode {
  param($Failure)
  $exception = $Failure
  if ($Failure -is [System.Management.Automation.ErrorRecord]) { $exception = $Failure.Exception }
  if ($null -eq $exception) { return 0, 'Unknown' }
  $inner = $exception.GetBaseException()
  $code = 0
  if ($inner -is [System.ComponentModel.Win32Exception]) {
    $code = [int]$inner.NativeErrorCode
  } elseif ($inner.HResult -ne 0) {
    $code = [int]($inner.HResult -band 0xFFFF)
  }
  return $code, $inner.GetType().Name
}

function Get-ProxyFailure {
  param($Failure)
  $code, $type = Get-ProxyErrorCode $Failure
  $stage = [string]$script:ProxyStage
  $message = $script:ProxyStageMessages[$stage]
  if ($null -eq $message) { $message = '代理操作失败，请重新检测' }
  if ($stage -eq 'elevation' -and $code -eq 1223) { $message = '已取消管理员授权，本次未修改代理设置' }
  if ($stage -ne 'elevation' -and $code -ne 0) { $message = $message + '（系统代码 ' + $code + '）' }
  return [ordered]@{
    fatal = $true
    code = 'PROXY_' + $stage.ToUpperInvariant().Replace('-', '_')
    stage = $stage
    message = $message
    systemCode = [int]$code
    exceptionType = [string]$type
    backupId = $script:ProxyBackupId
  }
}

function Initialize-Native {
  if ('CorvaneProxyNative' -as [type]) { return }
  Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
public static class CorvaneProxyNative {
  [StructLayout(LayoutKind.Sequential)]
  public struct WINHTTP_PROXY_INFO { public uint dwAccessType; public IntPtr lpszProxy; public IntPtr lpszProxyBypass; }
  [DllImport("winhttp.dll", SetLastError = true)]
  public static extern bool WinHttpGetDefaultProxyConfiguration(ref WINHTTP_PROXY_INFO info);
  [DllImport("winhttp.dll", SetLastError = true)]
  public static extern bool WinHttpSetDefaultProxyConfiguration(ref WINHTTP_PROXY_INFO info);
  [DllImport("kernel32.dll")]
  public static extern IntPtr GlobalFree(IntPtr handle);
  [DllImport("wininet.dll", SetLastError = true)]
  public static extern bool InternetSetOption(IntPtr handle, int option, IntPtr buffer, int length);
  [DllImport("user32.dll", CharSet = CharSet.Unicode, SetLastError = true)]
  public static extern IntPtr SendMessageTimeout(IntPtr window, uint message, UIntPtr wParam, string lParam, uint flags, uint timeout, out UIntPtr result);
  public static void ReplaceFile(string source, string target) { System.IO.File.Replace(source, target, null); }
}
'@
}

# ---- paths ----

function Assert-NormalPath {
  param([string]$Path)
  if (-not [IO.Path]::IsPathRooted($Path)) { throw 'path is not absolute' }
  $current = [IO.Path]::GetFullPath($Path)
  while ($current) {
    if (Test-Path -LiteralPath $current) {
      $item = Get-Item -LiteralPath $current -Force
      if ($item.Attributes -band [IO.FileAttributes]::ReparsePoint) { throw 'reparse point on the path' }
    }
    $parent = [IO.Path]::GetDirectoryName($current)
    if ($parent -eq $current) { break }
    $current = $parent
  }
}

function Get-PrivateRoot {
  return Join-Path $env:LOCALAPPDATA 'Corvane\network-repair\proxy-cleanup-v1'
}

function Get-ClaudeSettingsPath {
  return Join-Path $env:USERPROFILE '.claude\settings.json'
}

function Get-CurrentSid {
  return [Security.Principal.WindowsIdentity]::GetCurrent().User.Value
}

# ---- readers ----

function Get-RegValues {
  param([string]$Key, $Names)
  $entries = @()
  $item = $null
  if (Test-Path -LiteralPath $Key) { $item = Get-Item -LiteralPath $Key }
  foreach ($name in $Names) {
    $exists = $false
    if ($null -ne $item) { $exists = Test-InList $name @($item.GetValueNames()) }
    if ($exists) {
      $kind = [string]$item.GetValueKind($name)
      $value = $item.GetValue($name, $null, [Microsoft.Win32.RegistryValueOptions]::DoNotExpandEnvironmentNames)
      $entries += ,([ordered]@{ name = $name; exists = $true; kind = $kind; value = $value })
    } else {
      $entries += ,([ordered]@{ name = $name; exists = $false; kind = 'String'; value = $null })
    }
  }
  return ,$entries
}

function Get-WinHttp {
  Initialize-Native
  $info = New-Object CorvaneProxyNative+WINHTTP_PROXY_INFO
  if (-not [CorvaneProxyNative]::WinHttpGetDefaultProxyConfiguration([ref]$info)) {
    throw (New-Object System.ComponentModel.Win32Exception([Runtime.InteropServices.Marshal]::GetLastWin32Error()))
  }
  try {
    $proxy = $null
    $bypass = $null
    if ($info.lpszProxy -ne [IntPtr]::Zero) { $proxy = [Runtime.InteropServices.Marshal]::PtrToStringUni($info.lpszProxy) }
    if ($info.lpszProxyBypass -ne [IntPtr]::Zero) { $bypass = [Runtime.InteropServices.Marshal]::PtrToStringUni($info.lpszProxyBypass) }
    return [ordered]@{ access = [int]$info.dwAccessType; proxy = $proxy; bypass = $bypass }
  } finally {
    if ($info.lpszProxy -ne [IntPtr]::Zero) { [void][CorvaneProxyNative]::GlobalFree($info.lpszProxy) }
    if ($info.lpszProxyBypass -ne [IntPtr]::Zero) { [void][CorvaneProxyNative]::GlobalFree($info.lpszProxyBypass) }
  }
}

function Get-ClaudeProxy {
  $path = Get-ClaudeSettingsPath
  Assert-NormalPath $path
  $entries = @()
  if (-not (Test-Path -LiteralPath $path -PathType Leaf)) { return ,$entries }
  $document = [IO.File]::ReadAllText($path, [Text.Encoding]::UTF8) | ConvertFrom-Json
  if ($null -ne $document -and $document.env -is [PSCustomObject]) {
    foreach ($property in $document.env.PSObject.Properties) {
      if (Test-InList $property.Name $script:ProxyNames) {
        $entries += ,([ordered]@{ name = $property.Name; value = $property.Value })
      }
    }
  }
  return ,$entries
}

# Git comes with the request, by its full path, found where the program's detection looks. The
# worker may run elevated: it never searches the Path, and takes nothing but an existing
# git.exe under a drive letter.
function Get-GitProgram {
  $path = $script:ProxyGitProgram
  if ([string]::IsNullOrEmpty($path)) { return $null }
  if ($path -cnotmatch '\A[A-Za-z]:\\') { return $null }
  if (-not [string]::Equals([IO.Path]::GetFileName($path), 'git.exe', [StringComparison]::OrdinalIgnoreCase)) { return $null }
  if (-not (Test-Path -LiteralPath $path -PathType Leaf)) { return $null }
  return $path
}

function Get-GitProxy {
  param([string]$Key)
  $values = @()
  $git = Get-GitProgram
  if ($null -eq $git) { return ,$values }
  $output = & $git config --global --no-includes --get-all $Key 2>$null
  $code = $LASTEXITCODE
  if ($code -ne 0 -and $code -ne 1) { throw ('git config exited with ' + $code) }
  foreach ($line in @($output)) {
    if ($null -ne $line) { $values += [string]$line }
  }
  return ,$values
}

function Get-ProxyProcesses {
  $sid = Get-CurrentSid
  $windows = [Environment]::GetFolderPath('Windows')
  $entries = @()
  foreach ($process in @(Get-CimInstance -ClassName Win32_Process)) {
    $name = [IO.Path]::GetFileNameWithoutExtension([string]$process.Name)
    if (Test-InList $name $script:ProtectedProcesses) { continue }
    $stoppable = Test-InList $name $script:ProcessNames
    if (-not $stoppable -and -not (Test-InList $name $script:ReportProcessNames)) { continue }
    $owner = $null
    try {
      $answer = Invoke-CimMethod -InputObject $process -MethodName GetOwnerSid
      if ($answer.ReturnValue -eq 0) { $owner = [string]$answer.Sid }
    } catch { $owner = $null }
    $path = [string]$process.ExecutablePath
    $created = ''
    if ($null -ne $process.CreationDate) { $created = ([DateTime]$process.CreationDate).ToUniversalTime().Ticks.ToString() }
    $underWindows = $windows -and $path.StartsWith($windows, [StringComparison]::OrdinalIgnoreCase)
    $canStop = $stoppable -and [string]::Equals($owner, $sid, [StringComparison]::Ordinal) -and $path -and $created -and -not $underWindows
    $entries += ,([ordered]@{ pid = [int]$process.ProcessId; name = $name; path = $path; created = $created; owner = $owner; canStop = [bool]$canStop })
  }
  return ,$entries
}

function Mask-Credentials {
  param([string]$Text)
  # A user part before the last "@" of a piece that starts at the beginning, after white
  # space, ";" or "=" (ProxyServer's "http=...;https=..."), or after a scheme's "://".
  $evaluator = {
    param($match)
    $piece = $match.Groups['piece'].Value
    $at = $piece.LastIndexOf('@')
    if ($at -lt 0) { return $match.Value }
    return $match.Groups['lead'].Value + '***' + $piece.Substring($at)
  }
  $text = [regex]::Replace($Text, '(?i)(?<lead>\b(?:https?|socks|socks4|socks4a|socks5|socks5h)://)(?<piece>[^/\s;]*)', $evaluator)
  return [regex]::Replace($text, '(?<lead>^|[\s;=])(?<piece>[^/\s;=]*)', $evaluator)
}

function Safe-Value {
  param($Value)
  if ($null -eq $Value) { $text = '' } else { $text = [string]$Value }
  $text = Mask-Credentials $text
  $text = [regex]::Replace($text, '[?#][^\s;]*', '?[已隐藏]')
  $text = $text -replace "[`r`n`t]", ' '
  if ($text.Length -gt 220) { $text = $text.Substring(0, 220) + '…' }
  return $text
}

function Get-LatestBackup {
  $root = Get-PrivateRoot
  if (-not (Test-Path -LiteralPath $root)) { return $null }
  Assert-NormalPath $root
  $files = @(Get-ChildItem -LiteralPath $root -File -Filter '*.json' | Sort-Object LastWriteTimeUtc -Descending | Select-Object -First 10)
  foreach ($file in $files) {
    if ($file.BaseName -notmatch '^[0-9a-fA-F]{32}$') { continue }
    try {
      $record = Read-Record $file.BaseName
      return [ordered]@{ id = [string]$record.id; createdAt = [string]$record.createdAt }
    } catch { }
  }
  return $null
}

# ---- inspection ----

function Inspect-Residue {
  $items = New-Object System.Collections.ArrayList
  $actions = New-Object System.Collections.ArrayList
  $warnings = New-Object System.Collections.ArrayList
  function Add-Item($Id, $Category, $Name, $Detail, $Handling, $Action, $Default = $true) {
    $item = [ordered]@{ id = $Id; category = $Category; name = $Name; detail = $Detail; handling = $Handling;
      canClean = ($null -ne $Action); defaultSelected = (($null -ne $Action) -and [bool]$Default) }
    [void]$items.Add($item)
    if ($null -ne $Action) {
      $Action.id = $Id
      $Action.name = $Name
      [void]$actions.Add($Action)
    }
  }

  try {
    $values = Get-RegValues $script:InternetKey @('ProxyEnable', 'ProxyServer', 'AutoConfigURL')
    $enable = $values[0]; $server = $values[1]; $pac = $values[2]
    $enabled = $enable.exists -and ([int64]$enable.value -eq 1)
    $present = $enabled -or ($server.exists -and [string]$server.value) -or ($pac.exists -and [string]$pac.value)
    $detail = 'ProxyEnable=' + $(if ($enable.exists) { [string]$enable.value } else { '未设置' }) + ' / ' +
      $(if ([string]$server.value) { Safe-Value $server.value } else { '未设置服务器' })
    if ([string]$pac.value) { $detail += '；PAC：' + (Safe-Value $pac.value) }
    if ($present) {
      Add-Item 'system' '系统代理' 'ProxyEnable / ProxyServer / PAC' $detail '关闭当前用户系统代理并移除服务器 / PAC' ([ordered]@{ kind = 'system'; key = 'system'; before = $values })
    } else {
      Add-Item 'system' '系统代理' 'ProxyEnable / ProxyServer / PAC' $detail '无需处理' $null
    }
  } catch {
    Add-Item 'system' '系统代理' '系统代理设置' '读取失败' '已保护，不清理' $null
    [void]$warnings.Add('系统代理读取失败')
  }

  try {
    $state = Get-WinHttp
    if ($state.access -eq 1) {
      Add-Item 'winhttp' 'WinHTTP' '代理设置' '直连（无代理）' '无需处理' $null
    } elseif ($state.access -eq 3) {
      Add-Item 'winhttp' 'WinHTTP' '代理设置' (Safe-Value $state.proxy) '管理员授权后恢复为直连' ([ordered]@{ kind = 'winhttp'; key = 'winhttp'; before = $state })
    } else {
      throw 'unknown WinHTTP access type'
    }
  } catch {
    Add-Item 'winhttp' 'WinHTTP' '代理设置' '读取失败' '不推断为直连；不清理' $null
    [void]$warnings.Add('WinHTTP读取失败')
  }

  foreach ($scope in @(@{ id = 'user'; label = '用户'; key = $script:UserEnvironmentKey }, @{ id = 'machine'; label = '系统'; key = $script:MachineEnvironmentKey })) {
    try {
      foreach ($variable in $script:ProxyNames) {
        $entry = (Get-RegValues $scope.key @($variable))[0]
        if (-not $entry.exists -or [string]::IsNullOrWhiteSpace([string]$entry.value)) { continue }
        $id = 'env-' + $scope.id + '-' + $variable
        $name = $scope.label + ' · ' + $variable
        if ($scope.id -eq 'user') {
          Add-Item $id '代理环境变量' $name (Safe-Value $entry.value) '删除用户级代理变量；重开终端后生效' ([ordered]@{ kind = 'environment'; key = $variable; before = @($entry) })
        } else {
          Add-Item $id '代理环境变量' $name (Safe-Value $entry.value) '系统级变量，仅报告，不修改' $null
        }
      }
    } catch {
      [void]$warnings.Add($scope.label + '代理环境变量读取失败')
    }
  }

  try {
    $entries = Get-ClaudeProxy
    if ($entries.Count -gt 0) {
      $detail = (@($entries | ForEach-Object { $_.name + '=' + (Safe-Value $_.value) })) -join '；'
      Add-Item 'claude' 'Claude 配置' 'settings.json · env' $detail '仅移除代理环境项，保留模型和密钥' ([ordered]@{ kind = 'claude'; key = 'claude'; before = $entries })
    }
  } catch {
    Add-Item 'claude-error' 'Claude 配置' 'settings.json' '无法解析或路径受保护' '不修改此文件' $null
    [void]$warnings.Add('Claude配置读取失败')
  }

  foreach ($key in @('http.proxy', 'https.proxy')) {
    try {
      $values = Get-GitProxy $key
      if ($values.Count -gt 0) {
        $detail = (@($values | ForEach-Object { Safe-Value $_ })) -join '；'
        Add-Item ('git-' + $key) 'Git 配置' ('global · ' + $key) $detail '移除全局代理键，保留其他Git设置' ([ordered]@{ kind = 'git'; key = $key; before = $values })
      }
    } catch {
      [void]$warnings.Add('Git ' + $key + '读取失败')
    }
  }

  try {
    foreach ($process in (Get-ProxyProcesses)) {
      $id = 'process-' + $process.pid
      if ($process.canStop) {
        Add-Item $id '代理进程' ($process.name + '.exe') ('PID ' + $process.pid) '可选：结束当前用户进程；恢复需手动重开' ([ordered]@{ kind = 'process'; key = [string]$process.pid; before = $process }) $false
      } else {
        Add-Item $id '代理进程' ($process.name + '.exe') ('PID ' + $process.pid) '服务 / 其他用户 / 身份不明，仅报告' $null
      }
    }
  } catch {
    [void]$warnings.Add('代理进程读取失败')
  }

  $folders = @(
    @('FlClash', (Join-Path $env:APPDATA 'FlClash')),
    @('Clash Verge / Rev', (Join-Path $env:APPDATA 'io.github.clash-verge-rev.clash-verge-rev')),
    @('Clash for Windows', (Join-Path $env:USERPROFILE '.config\clash')),
    @('mihomo', (Join-Path $env:USERPROFILE '.config\mihomo')),
    @('v2rayN', (Join-Path $env:USERPROFILE 'v2rayN')),
    @('sing-box', (Join-Path $env:USERPROFILE '.config\sing-box')),
    @('Nekoray', (Join-Path $env:USERPROFILE 'nekoray')),
    @('Hiddify', (Join-Path $env:APPDATA 'hiddify')),
    @('Qv2ray', (Join-Path $env:APPDATA 'qv2ray')),
    @('Shadowsocks', (Join-Path $env:APPDATA 'Shadowsocks')))
  for ($position = 0; $position -lt $folders.Count; $position++) {
    try {
      if (Test-Path -LiteralPath $folders[$position][1] -PathType Container) {
        Add-Item ('config-' + $position) '软件配置' $folders[$position][0] $folders[$position][1] '仅报告，不删除订阅和配置' $null
      }
    } catch { }
  }

  foreach ($scope in @(@{ id = 'user'; label = '用户'; key = 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Run' }, @{ id = 'machine'; label = '系统'; key = 'HKLM:\Software\Microsoft\Windows\CurrentVersion\Run' })) {
    try {
      if (-not (Test-Path -LiteralPath $scope.key)) { continue }
      $run = Get-Item -LiteralPath $scope.key
      foreach ($valueName in @($run.GetValueNames())) {
        $command = [string]$run.GetValue($valueName, '', [Microsoft.Win32.RegistryValueOptions]::DoNotExpandEnvironmentNames)
        $byName = $valueName -match '(?i)clash|mihomo|v2ray|sing-box|hiddify|shadowsocks'
        $byCommand = $command -match '(?i)\\(clash-verge|mihomo|v2rayN|sing-box|hiddify|shadowsocks)[^\\]*\.exe'
        if ($byName -or $byCommand) {
          Add-Item ('startup-' + $scope.id + '-' + $items.Count) '自启动项' ($scope.label + ' · ' + $valueName) '检测到代理软件启动项' '仅报告；请在原软件关闭开机启动' $null
        }
      }
    } catch {
      [void]$warnings.Add($scope.label + '自启动项读取失败')
    }
  }

  $backup = $null
  try { $backup = Get-LatestBackup } catch { $backup = $null; [void]$warnings.Add('备份记录不可读，暂不可还原') }
  return [ordered]@{
    items = @($items.ToArray())
    actions = @($actions.ToArray())
    warnings = @($warnings.ToArray())
    isAdmin = [bool](Test-ProxyAdministrator)
    backup = $backup
  }
}

# ---- comparison ----

function Canonical {
  param($Value)
  if ($null -eq $Value) { return 'null' }
  if ($Value -is [string] -or $Value -is [bool] -or $Value -is [ValueType]) { return (ConvertTo-Json -InputObject $Value -Compress) }
  if ($Value -is [System.Collections.IDictionary]) {
    $parts = foreach ($key in (@($Value.Keys) | ForEach-Object { [string]$_ } | Sort-Object -CaseSensitive)) {
      (ConvertTo-Json -InputObject $key -Compress) + ':' + (Canonical $Value[$key])
    }
    return '{' + (@($parts) -join ',') + '}'
  }
  if ($Value -is [PSCustomObject]) {
    $parts = foreach ($property in (@($Value.PSObject.Properties) | Sort-Object Name -CaseSensitive)) {
      (ConvertTo-Json -InputObject $property.Name -Compress) + ':' + (Canonical $property.Value)
    }
    return '{' + (@($parts) -join ',') + '}'
  }
  if ($Value -is [System.Collections.IEnumerable]) {
    $parts = foreach ($element in $Value) { Canonical $element }
    return '[' + (@($parts) -join ',') + ']'
  }
  return (ConvertTo-Json -InputObject $Value -Compress)
}

function Same {
  param($Left, $Right)
  return [string]::Equals((Canonical $Left), (Canonical $Right), [StringComparison]::Ordinal)
}

function Field {
  param($Object, [string]$Name)
  if ($null -eq $Object) { return $null }
  if ($Object -is [System.Collections.IDictionary]) { return $Object[$Name] }
  $property = $Object.PSObject.Properties[$Name]
  if ($null -eq $property) { return $null }
  return $property.Value
}

# ---- validation and states ----

function Assert-Action {
  param($Action)
  $kind = [string](Field $Action 'kind')
  $key = [string](Field $Action 'key')
  $before = Field $Action 'before'
  switch -CaseSensitive ($kind) {
    'system' {
      $entries = @($before)
      if ($key -cne 'system' -or $entries.Count -ne 3) { throw 'invalid system action' }
      $names = @()
      foreach ($entry in $entries) {
        $name = [string](Field $entry 'name')
        if (-not (Test-InList $name @('ProxyEnable', 'ProxyServer', 'AutoConfigURL'))) { throw 'invalid system entry' }
        if (-not (Test-InList ([string](Field $entry 'kind')) @('String', 'DWord', 'ExpandString'))) { throw 'invalid system kind' }
        if (Test-InList $name $names) { throw 'repeated system entry' }
        $names += $name
      }
    }
    'environment' {
      $entries = @($before)
      if (-not (Test-InList $key $script:ProxyNames) -or $entries.Count -ne 1) { throw 'invalid environment action' }
      if (-not [string]::Equals([string](Field $entries[0] 'name'), $key, [StringComparison]::OrdinalIgnoreCase)) { throw 'invalid environment entry' }
      if (-not (Test-InList ([string](Field $entries[0] 'kind')) @('String', 'ExpandString'))) { throw 'invalid environment kind' }
    }
    'git' { if (-not (Test-InList $key @('http.proxy', 'https.proxy'))) { throw 'invalid git action' } }
    'claude' {
      if ($key -cne 'claude') { throw 'invalid claude action' }
      foreach ($entry in @($before)) { if (-not (Test-InList ([string](Field $entry 'name')) $script:ProxyNames)) { throw 'invalid claude entry' } }
    }
    'winhttp' {
      $access = Field $before 'access'
      if ($key -cne 'winhttp' -or ($access -ne 1 -and $access -ne 3)) { throw 'invalid winhttp action' }
    }
    'process' {
      $name = [string](Field $before 'name')
      if ((Test-InList $name $script:ProtectedProcesses) -or -not (Test-InList $name $script:ProcessNames) -or (Field $before 'canStop') -ne $true) { throw 'invalid process action' }
    }
    default { throw 'unknown action kind' }
  }
}

function Read-State {
  param($Action)
  $key = [string](Field $Action 'key')
  switch -CaseSensitive ([string](Field $Action 'kind')) {
    'system' { return ,(Get-RegValues $script:InternetKey @('ProxyEnable', 'ProxyServer', 'AutoConfigURL')) }
    'environment' { return ,(Get-RegValues $script:UserEnvironmentKey @($key)) }
    'git' { return ,(Get-GitProxy $key) }
    'claude' { return ,(Get-ClaudeProxy) }
    'winhttp' { return (Get-WinHttp) }
    'process' {
      $target = [int](Field (Field $Action 'before') 'pid')
      $found = @((Get-ProxyProcesses) | Where-Object { $_.pid -eq $target })
      if ($found.Count -eq 1) { return $found[0] }
      return $null
    }
  }
  throw 'unknown action kind'
}

function After-State {
  param($Action)
  $key = [string](Field $Action 'key')
  switch -CaseSensitive ([string](Field $Action 'kind')) {
    'system' {
      return ,@([ordered]@{ name = 'ProxyEnable'; exists = $true; kind = 'DWord'; value = 0 },
        [ordered]@{ name = 'ProxyServer'; exists = $false; kind = 'String'; value = $null },
        [ordered]@{ name = 'AutoConfigURL'; exists = $false; kind = 'String'; value = $null })
    }
    'environment' { return ,@([ordered]@{ name = $key; exists = $false; kind = 'String'; value = $null }) }
    'git' { return ,@() }
    'claude' { return ,@() }
    'winhttp' { return [ordered]@{ access = 1; proxy = $null; bypass = $null } }
    'process' { return $null }
  }
  throw 'unknown action kind'
}

function Set-RegValues {
  param([string]$Key, $Values)
  if (-not (Test-Path -LiteralPath $Key)) { [void](New-Item -Path $Key -Force) }
  foreach ($entry in @($Values)) {
    $name = [string](Field $entry 'name')
    if ((Field $entry 'exists') -eq $true) {
      $kind = [Microsoft.Win32.RegistryValueKind]([string](Field $entry 'kind'))
      $value = Field $entry 'value'
      if ($kind -eq [Microsoft.Win32.RegistryValueKind]::DWord) { $value = [int]$value }
      $existing = Get-Item -LiteralPath $Key
      foreach ($other in @($existing.GetValueNames())) {
        if ([string]::Equals($other, $name, [StringComparison]::OrdinalIgnoreCase) -and $other -cne $name) { Remove-ItemProperty -LiteralPath $Key -Name $other }
      }
      New-ItemProperty -LiteralPath $Key -Name $name -Value $value -PropertyType $kind -Force | Out-Null
    } else {
      Remove-ItemProperty -LiteralPath $Key -Name $name -ErrorAction SilentlyContinue
    }
  }
}

function Set-WinHttp {
  param($State)
  $access = [int](Field $State 'access')
  if ($access -ne 1 -and $access -ne 3) { throw 'invalid WinHTTP access type' }
  Initialize-Native
  $info = New-Object CorvaneProxyNative+WINHTTP_PROXY_INFO
  $info.dwAccessType = [uint32]$access
  $proxy = Field $State 'proxy'
  $bypass = Field $State 'bypass'
  try {
    if ($null -ne $proxy) { $info.lpszProxy = [Runtime.InteropServices.Marshal]::StringToHGlobalUni([string]$proxy) }
    if ($null -ne $bypass) { $info.lpszProxyBypass = [Runtime.InteropServices.Marshal]::StringToHGlobalUni([string]$bypass) }
    if (-not [CorvaneProxyNative]::WinHttpSetDefaultProxyConfiguration([ref]$info)) {
      throw (New-Object System.ComponentModel.Win32Exception([Runtime.InteropServices.Marshal]::GetLastWin32Error()))
    }
  } finally {
    if ($info.lpszProxy -ne [IntPtr]::Zero) { [Runtime.InteropServices.Marshal]::FreeHGlobal($info.lpszProxy) }
    if ($info.lpszProxyBypass -ne [IntPtr]::Zero) { [Runtime.InteropServices.Marshal]::FreeHGlobal($info.lpszProxyBypass) }
  }
}

function Set-ClaudeProxy {
  param($Values)
  $path = Get-ClaudeSettingsPath
  Assert-NormalPath $path
  $original = [IO.File]::ReadAllText($path, [Text.Encoding]::UTF8)
  $document = $original | ConvertFrom-Json
  if ($null -eq $document.env) { $document | Add-Member -NotePropertyName env -NotePropertyValue ([PSCustomObject]@{}) }
  foreach ($property in @($document.env.PSObject.Properties)) {
    if (Test-InList $property.Name $script:ProxyNames) { $document.env.PSObject.Properties.Remove($property.Name) }
  }
  foreach ($entry in @($Values)) {
    $document.env | Add-Member -NotePropertyName ([string](Field $entry 'name')) -NotePropertyValue (Field $entry 'value') -Force
  }
  $text = ConvertTo-Json -InputObject $document -Depth 100
  $temporary = $path + '.corvane-' + [Guid]::NewGuid().ToString('N') + '.tmp'
  try {
    [IO.File]::WriteAllText($temporary, $text, (New-Object System.Text.UTF8Encoding($false)))
    if ([IO.File]::ReadAllText($path, [Text.Encoding]::UTF8) -cne $original) { throw 'settings.json changed meanwhile' }
    Initialize-Native
    [CorvaneProxyNative]::ReplaceFile($temporary, $path)
  } finally {
    if (Test-Path -LiteralPath $temporary) { Remove-Item -LiteralPath $temporary -Force -ErrorAction SilentlyContinue }
  }
}

function Set-GitProxy {
  param([string]$Key, $Values)
  $git = Get-GitProgram
  if ($null -eq $git) { throw 'git not found' }
  & $git config --global --no-includes --unset-all $Key 2>$null | Out-Null
  $code = $LASTEXITCODE
  if ($code -ne 0 -and $code -ne 5) { throw ('git config --unset-all exited with ' + $code) }
  foreach ($value in @($Values)) {
    & $git config --global --no-includes --add $Key ([string]$value) 2>$null | Out-Null
    $code = $LASTEXITCODE
    if ($code -ne 0) { throw ('git config --add exited with ' + $code) }
  }
}

function Stop-VerifiedProcess {
  param($Target)
  $name = [string](Field $Target 'name')
  if ((Test-InList $name $script:ProtectedProcesses) -or -not (Test-InList $name $script:ProcessNames)) { throw 'process not allowed' }
  $pidValue = [int](Field $Target 'pid')
  $found = @((Get-ProxyProcesses) | Where-Object { $_.pid -eq $pidValue -and $_.canStop -and (Same $_ $Target) })
  if ($found.Count -ne 1) { throw 'process changed' }
  $process = [Diagnostics.Process]::GetProcessById($pidValue)
  try {
    $started = $process.StartTime.ToUniversalTime().Ticks
    if ([Math]::Abs($started - [int64](Field $Target 'created')) -gt 10000) { throw 'process start time differs' }
    if (-not [string]::Equals($process.MainModule.FileName, [string](Field $Target 'path'), [StringComparison]::OrdinalIgnoreCase)) { throw 'process path differs' }
    $process.Kill()
    if (-not $process.WaitForExit(3000)) { throw 'process did not exit' }
  } finally {
    $process.Dispose()
  }
}

function Write-State {
  param($Action, $State)
  $key = [string](Field $Action 'key')
  switch -CaseSensitive ([string](Field $Action 'kind')) {
    'system' { Set-RegValues $script:InternetKey $State; return }
    'environment' { Set-RegValues $script:UserEnvironmentKey $State; return }
    'git' { Set-GitProxy $key $State; return }
    'claude' { Set-ClaudeProxy $State; return }
    'winhttp' { Set-WinHttp $State; return }
    'process' { Stop-VerifiedProcess (Field $Action 'before'); return }
  }
  throw 'unknown action kind'
}

function Can-Restore {
  param($Action, $State)
  $cleaned = After-State $Action
  if (Same $State $cleaned) { return $true }
  if ([string](Field $Action 'kind') -cne 'system') { return $false }
  $current = @($State)
  if ($current.Count -ne 3) { return $false }
  foreach ($entry in $current) {
    $name = [string](Field $entry 'name')
    $original = @(Field $Action 'before') | Where-Object { [string](Field $_ 'name') -eq $name } | Select-Object -First 1
    $after = @($cleaned) | Where-Object { [string](Field $_ 'name') -eq $name } | Select-Object -First 1
    if (-not ((Same $entry $original) -or (Same $entry $after))) { return $false }
  }
  return $true
}

function Get-ProxyItemError {
  param($Action, $Failure, [bool]$Restoring)
  $verb = if ($Restoring) { '还原' } else { '清理' }
  $code, $type = Get-ProxyErrorCode $Failure
  $text = ''
  if ($Failure -is [System.Management.Automation.ErrorRecord]) { $text = [string]$Failure.Exception.Message } elseif ($null -ne $Failure) { $text = [string]$Failure }
  if ($text -ceq 'verify failed') { return $verb + '后状态不一致，请退出原代理软件再检测' }
  $inner = $null
  if ($Failure -is [System.Management.Automation.ErrorRecord]) { $inner = $Failure.Exception.GetBaseException() }
  if ($inner -is [UnauthorizedAccessException] -or $inner -is [System.Security.SecurityException] -or $code -eq 5) {
    return 'Windows仍拒绝此项写入，请检查系统策略；原值已备份（代码5）'
  }
  if ($code -eq 32) { return '设置文件正被占用，请关闭相关软件后重试' }
  $labels = @{ system = '系统代理'; environment = '用户代理变量'; git = 'Git代理'; claude = 'Claude代理'; winhttp = 'WinHTTP代理'; process = '代理进程' }
  $label = $labels[[string](Field $Action 'kind')]
  if ($null -eq $label) { $label = '' }
  $message = $label + $verb + '未完成；原值已备份'
  if ($code -ne 0) { $message += '（系统代码 ' + $code + '）' }
  return $message
}

function Notify-Settings {
  Initialize-Native
  $changed = [CorvaneProxyNative]::InternetSetOption([IntPtr]::Zero, 39, [IntPtr]::Zero, 0)
  $refreshed = [CorvaneProxyNative]::InternetSetOption([IntPtr]::Zero, 37, [IntPtr]::Zero, 0)
  $ignored = [UIntPtr]::Zero
  try { [void][CorvaneProxyNative]::SendMessageTimeout([IntPtr]0xFFFF, 0x1A, [UIntPtr]::Zero, 'Environment', 2, 2000, [ref]$ignored) } catch { }
  return [bool]($changed -and $refreshed)
}

# ---- backups ----

function Initialize-PrivateDirectory {
  param([string]$Path)
  Set-ProxyStage 'backup-directory'
  Assert-NormalPath $Path
  [void][IO.Directory]::CreateDirectory($Path)
  Set-ProxyStage 'backup-access'
  $security = New-Object System.Security.AccessControl.DirectorySecurity
  $security.SetAccessRuleProtection($true, $false)
  $inherit = [System.Security.AccessControl.InheritanceFlags]'ContainerInherit, ObjectInherit'
  foreach ($account in @((Get-CurrentSid), 'S-1-5-18', 'S-1-5-32-544')) {
    $identifier = New-Object System.Security.Principal.SecurityIdentifier($account)
    $rule = New-Object System.Security.AccessControl.FileSystemAccessRule($identifier, [System.Security.AccessControl.FileSystemRights]::FullControl, $inherit, [System.Security.AccessControl.PropagationFlags]::None, [System.Security.AccessControl.AccessControlType]::Allow)
    $security.AddAccessRule($rule)
  }
  Set-Acl -LiteralPath $Path -AclObject $security
}

function Save-Record {
  param($Record, [string]$Id)
  if ($Id -notmatch '^[0-9a-fA-F]{32}$') { throw 'invalid backup id' }
  $root = Get-PrivateRoot
  Initialize-PrivateDirectory $root
  $path = Join-Path $root ($Id + '.json')
  Assert-NormalPath $path
  if (Test-Path -LiteralPath $path) { throw 'backup exists' }
  Set-ProxyStage 'backup-write'
  $text = ConvertTo-Json -InputObject $Record -Depth 80
  $encoding = New-Object System.Text.UTF8Encoding($false)
  $stream = New-Object IO.FileStream($path, [IO.FileMode]::CreateNew, [IO.FileAccess]::Write, [IO.FileShare]::None)
  try {
    $bytes = $encoding.GetBytes($text)
    $stream.Write($bytes, 0, $bytes.Length)
    $stream.Flush($true)
  } finally {
    $stream.Dispose()
  }
  Set-ProxyStage 'backup-verify'
  if ([IO.File]::ReadAllText($path, $encoding) -cne $text) { throw 'backup differs' }
  $script:ProxyBackupId = $Id
}

function Read-Record {
  param([string]$Id)
  Set-ProxyStage 'backup-read'
  if ($Id -notmatch '^[0-9a-fA-F]{32}$') { throw 'invalid backup id' }
  $path = Join-Path (Get-PrivateRoot) ($Id + '.json')
  Assert-NormalPath $path
  if (-not (Test-Path -LiteralPath $path -PathType Leaf)) { throw 'backup missing' }
  $record = [IO.File]::ReadAllText($path, [Text.Encoding]::UTF8) | ConvertFrom-Json
  if ($record.schema -ne 1 -or [string]$record.id -cne $Id -or [string]$record.sid -cne (Get-CurrentSid)) { throw 'backup not usable' }
  return $record
}

# ---- clean-up and restore ----

function Apply-Selected {
  param($Request)
  Set-ProxyStage 'validate'
  $requested = @(Field $Request 'actions')
  if ($requested.Count -lt 1) { throw 'no actions' }
  foreach ($action in $requested) { Assert-Action $action }

  Set-ProxyStage 'snapshot'
  $results = New-Object System.Collections.ArrayList
  $eligible = @()
  foreach ($action in $requested) {
    $same = $false
    try { $same = Same (Read-State $action) (Field $action 'before') } catch { $same = $false }
    if ($same) {
      $eligible += ,$action
    } else {
      [void]$results.Add([ordered]@{ id = Field $action 'id'; name = Field $action 'name'; status = 'skipped'; message = '状态已变化或无法复核，未处理；请重新检测' })
    }
  }
  if ($eligible.Count -eq 0) {
    return [ordered]@{ ok = $false; backupId = $null; results = @($results.ToArray()); message = '未修改任何设置：检测结果已变化，请重新检测' }
  }

  $id = [Guid]::NewGuid().ToString('N')
  $createdAt = [DateTime]::UtcNow.ToString('yyyy-MM-ddTHH:mm:ss.fffffffZ')
  Save-Record ([ordered]@{ schema = 1; id = $id; sid = (Get-CurrentSid); createdAt = $createdAt; actions = @($eligible) }) $id

  Set-ProxyStage 'clean'
  $ordered = @($eligible | Where-Object { (Field $_ 'kind') -ceq 'process' }) + @($eligible | Where-Object { (Field $_ 'kind') -cne 'process' })
  $cleaned = @{}
  foreach ($action in $ordered) {
    $entry = [ordered]@{ id = Field $action 'id'; name = Field $action 'name'; status = 'success'; message = '' }
    $still = $false
    try { $still = Same (Read-State $action) (Field $action 'before') } catch { $still = $false }
    if (-not $still) {
      $entry.status = 'skipped'; $entry.message = '状态已变化，未处理；请重新检测'
    } else {
      try {
        $after = After-State $action
        Write-State $action $after
        if (-not (Same (Read-State $action) $after)) { throw 'verify failed' }
        $entry.message = if ((Field $action 'kind') -ceq 'process') { '进程已结束；如需使用请手动重新打开' } else { '已清理并复核' }
        $cleaned[[string](Field $action 'id')] = $action
      } catch {
        $entry.status = 'failed'; $entry.message = Get-ProxyItemError $action $_ $false
      }
    }
    [void]$results.Add($entry)
  }

  foreach ($entry in $results) {
    if ($entry.status -ne 'success' -or -not $cleaned.ContainsKey([string]$entry.id)) { continue }
    $action = $cleaned[[string]$entry.id]
    $stillClean = $false
    try { $stillClean = Same (Read-State $action) (After-State $action) } catch { $stillClean = $false }
    if (-not $stillClean) { $entry.status = 'failed'; $entry.message = '复核发现设置或进程再次出现；请先退出原代理软件后重新检测' }
  }

  $notified = $false
  try { $notified = Notify-Settings } catch { $notified = $false }
  $ok = @($results | Where-Object { $_.status -ne 'success' }).Count -eq 0
  return [ordered]@{
    ok = [bool]$ok
    backupId = $id
    backupCreatedAt = $createdAt
    results = @($results.ToArray())
    notificationSent = [bool]$notified
    message = $(if ($ok) { '清理完成；请重新检测。已打开的终端可能需要重开。' } else { '部分项目未完成，请查看逐项结果；没有把失败项目算作成功。' })
  }
}

function Restore-Selected {
  param($Request)
  $record = Read-Record ([string](Field $Request 'backupId'))
  $script:ProxyBackupId = [string]$record.id
  Set-ProxyStage 'restore'
  $results = New-Object System.Collections.ArrayList
  foreach ($action in @($record.actions)) {
    $entry = [ordered]@{ id = Field $action 'id'; name = Field $action 'name'; status = 'success'; message = '' }
    try {
      Assert-Action $action
      $before = Field $action 'before'
      if ((Field $action 'kind') -ceq 'process') {
        $entry.status = 'manual'; $entry.message = '进程不自动重启，请手动打开原代理软件'
      } else {
        $state = Read-State $action
        if (Same $state $before) {
          $entry.message = '已是原设置，无需重复恢复'
        } elseif (-not (Can-Restore $action $state)) {
          $entry.status = 'skipped'; $entry.message = '清理后此项已被其他程序修改，为防覆盖不自动恢复'
        } else {
          Write-State $action $before
          if (Same (Read-State $action) $before) { $entry.message = '已恢复清理前设置' } else { throw 'verify failed' }
        }
      }
    } catch {
      $entry.status = 'failed'; $entry.message = Get-ProxyItemError $action $_ $true
    }
    [void]$results.Add($entry)
  }
  $notified = $false
  try { $notified = Notify-Settings } catch { $notified = $false }
  $ok = @($results | Where-Object { $_.status -eq 'failed' -or $_.status -eq 'skipped' }).Count -eq 0
  return [ordered]@{
    ok = [bool]$ok
    backupId = [string]$record.id
    results = @($results.ToArray())
    notificationSent = [bool]$notified
    message = '还原处理完成，请核对逐项结果；代理进程需要手动重新打开。'
  }
}

function Invoke-ProxyRequest {
  param($Request)
  $script:ProxyGitProgram = [string](Field $Request 'git')
  switch -CaseSensitive ([string](Field $Request 'mode')) {
    'inspect' { return Inspect-Residue }
    'clean' { return Apply-Selected $Request }
    'restore' { return Restore-Selected $Request }
  }
  throw 'unknown request mode'
}
