<# corvane-network-check #>
# A read-only overview of proxy settings and proxy programs, printed as one line of JSON.
# Every step that fails leaves its value empty, false or 0; the script itself never fails.
$ErrorActionPreference = 'SilentlyContinue'
[Console]::OutputEncoding = [Text.Encoding]::UTF8
$proxyVariables = @('HTTP_PROXY', 'HTTPS_PROXY', 'ALL_PROXY')

$windowsProxy = $false
try {
  $internet = Get-ItemProperty -LiteralPath 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Internet Settings' -ErrorAction Stop
  $enabled = $false
  try { $enabled = ([int]$internet.ProxyEnable -eq 1) } catch { $enabled = $false }
  $pac = [string]$internet.AutoConfigURL
  $windowsProxy = $enabled -or -not [string]::IsNullOrWhiteSpace($pac)
} catch { $windowsProxy = $false }

$winHttpText = ''
try { $winHttpText = (& netsh winhttp show proxy 2>$null | Out-String) } catch { $winHttpText = '' }
$direct = $false
foreach ($phrase in @('Direct access', 'no proxy server', '直接访问', '没有代理服务器', '无代理')) {
  if ($winHttpText.IndexOf($phrase, [StringComparison]::OrdinalIgnoreCase) -ge 0) { $direct = $true }
}
$winHttpProxy = -not $direct

function Count-ProxyVariables($Target) {
  $count = 0
  try {
    $all = [Environment]::GetEnvironmentVariables($Target)
    foreach ($key in @($all.Keys)) {
      foreach ($name in $proxyVariables) {
        if ([string]::Equals([string]$key, $name, [StringComparison]::OrdinalIgnoreCase) -and
            -not [string]::IsNullOrWhiteSpace([string]$all[$key])) { $count++ }
      }
    }
  } catch { }
  return $count
}
$userCount = Count-ProxyVariables ([EnvironmentVariableTarget]::User)
$machineCount = Count-ProxyVariables ([EnvironmentVariableTarget]::Machine)

$claudeCount = 0
try {
  $settingsPath = Join-Path $env:USERPROFILE '.claude\settings.json'
  if (Test-Path -LiteralPath $settingsPath -PathType Leaf) {
    $settings = [IO.File]::ReadAllText($settingsPath, [Text.Encoding]::UTF8) | ConvertFrom-Json -ErrorAction Stop
    if ($null -ne $settings.env) {
      foreach ($property in $settings.env.PSObject.Properties) {
        foreach ($name in $proxyVariables) {
          if ([string]::Equals($property.Name, $name, [StringComparison]::OrdinalIgnoreCase) -and
              -not [string]::IsNullOrWhiteSpace([string]$property.Value)) { $claudeCount++ }
        }
      }
    }
  }
} catch { $claudeCount = 0 }

$gitCount = 0
try {
  if (Get-Command git -ErrorAction Stop) {
    foreach ($key in @('http.proxy', 'https.proxy')) {
      $value = (& git config --global --get-all $key 2>$null | Out-String)
      if (-not [string]::IsNullOrWhiteSpace($value)) { $gitCount++ }
    }
  }
} catch { }

$processNames = @()
try {
  $pattern = 'clash|mihomo|v2ray|sing-box|singbox|nekoray|hiddify|shadowsocks'
  $processNames = @(Get-Process -ErrorAction Stop | Where-Object { $_.ProcessName -match $pattern } |
      ForEach-Object { $_.ProcessName } | Sort-Object -Unique)
} catch { $processNames = @() }

$backupAvailable = $false
try { $backupAvailable = [bool](Test-Path -LiteralPath {{BACKUP}} -PathType Leaf) } catch { $backupAvailable = $false }

$issues = 0
if ($windowsProxy) { $issues++ }
if ($winHttpProxy) { $issues++ }
$issues += $userCount + $machineCount + $processNames.Count

$report = [ordered]@{
  windowsProxy = [bool]$windowsProxy
  winHttpProxy = [bool]$winHttpProxy
  environmentProxyCount = [int]($userCount + $machineCount)
  claudeProxyCount = [int]$claudeCount
  gitProxyCount = [int]$gitCount
  proxyProcesses = @($processNames)
  reachable = $null
  backupAvailable = [bool]$backupAvailable
  issueCount = [int]$issues
}
[Console]::Out.WriteLine((ConvertTo-Json -InputObject $report -Compress -Depth 4))
