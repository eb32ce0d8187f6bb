<# cc-switch-uninstall-query #>
# Prints "version|path" of an installed CC Switch from the uninstall information and CC
# Switch's own per-user key, or nothing. The publisher key below is filled in as a literal.
[Console]::OutputEncoding = [Text.Encoding]::UTF8
$ErrorActionPreference = 'SilentlyContinue'
$publisher = {{PUBLISHER}}
$roots = @(
  'HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*',
  'HKLM:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*',
  'HKLM:\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*'
)
$entries = @()
foreach ($root in $roots) {
  $entries += @(Get-ItemProperty -Path $root -ErrorAction SilentlyContinue)
}
$entry = $entries | Where-Object { $_.DisplayName -like 'CC Switch*' } | Select-Object -First 1
$installDir = $null
try {
  $own = Get-ItemProperty -LiteralPath ('HKCU:\Software\' + $publisher + '\CC Switch') -ErrorAction Stop
  $installDir = $own.InstallDir
} catch {}
$locations = @()
if ($installDir) { $locations += [string]$installDir }
if ($entry -and $entry.InstallLocation) { $locations += [string]$entry.InstallLocation }
$paths = @()
foreach ($location in $locations) {
  if (-not $location) { continue }
  $paths += Join-Path $location 'cc-switch.exe'
  $paths += Join-Path $location 'CC Switch.exe'
}
if ($entry -and $entry.DisplayIcon) {
  $icon = ([string]$entry.DisplayIcon) -replace ',\d+$', ''
  $paths += $icon.Trim('"')
}
$exe = $null
foreach ($candidate in $paths) {
  if ($candidate -and (Test-Path -LiteralPath $candidate -PathType Leaf)) { $exe = $candidate; break }
}
$version = ''
if ($entry -and $entry.DisplayVersion) { $version = [string]$entry.DisplayVersion }
if ($exe) { [Console]::Out.Write($version + '|' + $exe) }
