function Assert-GitPlainPath {
  param([string]$Path, [bool]$MustExist = $true)
  if (-not [IO.Path]::IsPathRooted($Path)) { throw '路径必须为绝对路径' }
  $full = [IO.Path]::GetFullPath($Path)
  if ($MustExist -and -not [IO.Directory]::Exists($full)) { throw '目录不存在' }
  if ([IO.File]::Exists($full)) { throw '目标存在同名文件' }
  $current = $full
  while (-not [string]::IsNullOrEmpty($current)) {
    if ([IO.Directory]::Exists($current) -or [IO.File]::Exists($current)) {
      if (([IO.File]::GetAttributes($current) -band [IO.FileAttributes]::ReparsePoint) -ne 0) {
        throw '拒绝通过目录联接或符号链接安装'
      }
    }
    $current = [IO.Path]::GetDirectoryName($current)
  }
}

function Assert-GitPayload {
  param([string]$Folder, $GitSha256, $BashSha256)
  foreach ($item in @(@{ Name = 'cmd\git.exe'; Sha256 = $GitSha256 }, @{ Name = 'bin\bash.exe'; Sha256 = $BashSha256 })) {
    $file = Join-Path $Folder $item.Name
    Assert-GitPlainPath ([IO.Path]::GetDirectoryName($file)) $true
    if (-not [IO.File]::Exists($file) -or (([IO.File]::GetAttributes($file) -band [IO.FileAttributes]::ReparsePoint) -ne 0)) {
      throw 'Git程序缺失或路径被重定向'
    }
    $expected = [string]$item.Sha256
    if ($expected -notmatch '\A[0-9a-fA-F]{64}\z') { throw 'Git程序校验失败' }
    $actual = (Get-FileHash -LiteralPath $file -Algorithm SHA256).Hash
    if (-not [string]::Equals($actual, $expected, [StringComparison]::OrdinalIgnoreCase)) { throw 'Git程序校验失败' }
  }
}

function Move-GitWithRetry {
  param([string]$From, [string]$To)
  $waits = @(0, 150, 300, 600, 1000, 1500, 2000)
  for ($attempt = 0; $attempt -lt $waits.Count; $attempt++) {
    if ($waits[$attempt] -gt 0) { Start-Sleep -Milliseconds $waits[$attempt] }
    Assert-GitPlainPath $From $true
    Assert-GitPlainPath $To $false
    if ([IO.Directory]::Exists($To) -or [IO.File]::Exists($To)) { throw '目标目录已被其他程序创建，未覆盖' }
    try {
      [IO.Directory]::Move($From, $To)
      return
    } catch {
      $code = Get-GitErrorCode $_
      if (($code -eq 5 -or $code -eq 32 -or $code -eq 33) -and $attempt -lt $waits.Count - 1) { continue }
      throw
    }
  }
}

function Test-GitSameFolder {
  param([string]$Left, [string]$Right)
  return [string]::Equals($Left.TrimEnd('\'), $Right.TrimEnd('\'), [StringComparison]::OrdinalIgnoreCase)
}

function Invoke-GitActivation {
  param($Payload)
  $phase = 'validate'
  $movedOld = $false
  $movedNew = $false
  $staging = $Payload.staging
  $target = $Payload.target
  $backup = $Payload.backup
  try {
    foreach ($name in @('parent', 'staging', 'target', 'backup')) {
      if (-not ($Payload.$name -is [string])) { throw '安装路径无效' }
    }
    $parentFull = [IO.Path]::GetFullPath([string]$Payload.parent)
    if (Test-GitSameFolder $parentFull ([IO.Path]::GetPathRoot($parentFull))) { throw '不可把驱动器根目录作为安装父目录' }
    Assert-GitPlainPath $parentFull $true
    foreach ($item in @(@{ Path = $staging; MustExist = $true }, @{ Path = $target; MustExist = $false }, @{ Path = $backup; MustExist = $false })) {
      $container = [IO.Path]::GetDirectoryName([IO.Path]::GetFullPath($item.Path))
      if ($null -eq $container -or -not (Test-GitSameFolder $container $parentFull)) { throw '安装目录必须位于同一个父目录' }
      Assert-GitPlainPath $item.Path $item.MustExist
    }
    if ([IO.Path]::GetFileName($target) -inotmatch '\AGit\z' -or
        [IO.Path]::GetFileName($staging) -inotmatch '\AGit\.installing-[0-9]+-[0-9]+\z' -or
        [IO.Path]::GetFileName($backup) -inotmatch '\AGit\.previous-[0-9]+-[0-9]+\z') {
      throw '安装目录名称校验失败'
    }
    if ([IO.Directory]::Exists($backup) -or [IO.File]::Exists($backup)) { throw '备份目录已存在，未覆盖' }
    if ([IO.Directory]::Exists($target) -ne [bool]$Payload.hadTarget) { throw '目标目录在确认后发生变化' }
    $queue = New-Object 'System.Collections.Generic.Queue[string]'
    $queue.Enqueue($staging)
    $seen = 0
    while ($queue.Count -gt 0) {
      foreach ($entry in [IO.Directory]::EnumerateFileSystemEntries($queue.Dequeue())) {
        $seen++
        if ($seen -gt 100000) { throw '解压目录异常过大' }
        $attributes = [IO.File]::GetAttributes($entry)
        if (($attributes -band [IO.FileAttributes]::ReparsePoint) -ne 0) { throw '解压目录含联接或链接，未安装' }
        if (($attributes -band [IO.FileAttributes]::Directory) -ne 0) { $queue.Enqueue($entry) }
      }
    }
    Assert-GitPayload $staging $Payload.gitSha256 $Payload.bashSha256

    $phase = 'backup'
    if ([bool]$Payload.hadTarget) {
      Move-GitWithRetry $target $backup
      $movedOld = $true
    }
    $phase = 'activate'
    Move-GitWithRetry $staging $target
    $movedNew = $true
    $phase = 'verify'
    Assert-GitPayload $target $Payload.gitSha256 $Payload.bashSha256
    $kept = $null
    if ($movedOld) { $kept = $backup }
    return [ordered]@{ ok = $true; phase = 'complete'; systemCode = 0; backup = $kept; staging = $staging; rollbackOk = $true; retryable = $false }
  } catch {
    $code = Get-GitErrorCode $_
    $rollbackOk = $true
    if ($movedNew) {
      try {
        [IO.Directory]::Move($target, $staging)
        $movedNew = $false
      } catch {
        $rollbackOk = $false
      }
    }
    if ($movedOld -and -not $movedNew) {
      try {
        [IO.Directory]::Move($backup, $target)
        $movedOld = $false
      } catch {
        $rollbackOk = $false
      }
    }
    $messages = @{ validate = 'Git安装目录或文件校验失败'; backup = '旧Git目录被占用或不可移动'; activate = '新Git目录暂时不能启用'; verify = '新Git目录启用后校验失败' }
    $retryable = ($phase -ceq 'backup' -or $phase -ceq 'activate') -and ($code -eq 5 -or $code -eq 32 -or $code -eq 33) -and $rollbackOk
    $kept = $null
    if ($movedOld) { $kept = $backup }
    return [ordered]@{ ok = $false; phase = $phase; systemCode = $code; message = $messages[$phase]; rollbackOk = $rollbackOk; retryable = $retryable; backup = $kept; staging = $staging }
  }
}
