<# msi-product-code #>
# Prints the braced MSI product code of the first uninstall entry whose DisplayName matches
# the pattern, or nothing. The pattern below is filled in as a literal.
[Console]::OutputEncoding = [Text.Encoding]::UTF8
$pattern = {{PATTERN}}
$roots = @(
  'HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*',
  'HKLM:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*',
  'HKLM:\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*'
)
$entries = @()
foreach ($root in $roots) {
  $entries += @(Get-ItemProperty -Path $root -ErrorAction SilentlyContinue)
}
$entry = $entries | Where-Object { $_.DisplayName -like $pattern } | Select-Object -First 1
if (-not $entry) { exit 0 }
$guid = '^\{[0-9A-Fa-f-]{36}\}$'
$code = [string]$entry.PSChildName
if ($code -notmatch $guid) {
  $code = ''
  $text = [string]$entry.QuietUninstallString + ' ' + [string]$entry.UninstallString
  $found = [regex]::Match($text, '\{[0-9A-Fa-f-]{36}\}')
  if ($found.Success) { $code = $found.Value }
}
if ($code -match $guid) { [Console]::Out.Write($code) }
