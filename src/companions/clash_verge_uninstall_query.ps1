<# clash-verge-uninstall-query #>
# Prints "version|path" of an installed Clash Verge from the uninstall information, or nothing.
[Console]::OutputEncoding = [Text.Encoding]::UTF8
$ErrorActionPreference = 'SilentlyContinue'
$roots = @(
  'HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*',
  'HKLM:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*',
  'HKLM:\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*'
)
$entries = @()
foreach ($root in $roots) {
  $entries += @(Get-ItemProperty -Path $root -ErrorAction SilentlyContinue)
}
$entry = $entries | Where-Object { $_.DisplayName -like 'Clash Verge*' } | Select-Object -First 1
if (-not $entry) { exit 0 }
$paths = @()
if ($entry.InstallLocation) {
  $location = ([string]$entry.InstallLocation).Trim('\', '"')
  $paths += Join-Path $location 'Clash Verge.exe'
  $paths += Join-Path $location 'clash-verge.exe'
}
if ($entry.DisplayIcon) {
  $icon = ([string]$entry.DisplayIcon) -replace ',\d+$', ''
  $paths += $icon.Trim('"')
}
foreach ($name in @('UninstallString', 'QuietUninstallString')) {
  $value = [string]$entry.$name
  if ($value -match '^\s*"([^"]+)"') {
    $paths += Join-Path (Split-Path -Parent $Matches[1]) 'Clash Verge.exe'
  }
}
$exe = $null
foreach ($candidate in $paths) {
  if ($candidate -and (Test-Path -LiteralPath $candidate -PathType Leaf)) { $exe = $candidate; break }
}
if ($exe) {
  $version = ''
  if ($entry.DisplayVersion) { $version = [string]$entry.DisplayVersion }
  [Console]::Out.Write($version + '|' + $exe)
}
