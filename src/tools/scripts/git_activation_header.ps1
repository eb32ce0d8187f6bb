$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [Text.Encoding]::UTF8
$script:ProxyStage = 'start'

function Set-ProxyStage {
  param([string]$Stage)
  $script:ProxyStage = $Stage
}

function Get-GitErrorCode {
  param($ErrorRecord)
  $exception = $ErrorRecord
  if ($ErrorRecord -is [System.Management.Automation.ErrorRecord]) {
    $exception = $ErrorRecord.Exception
  }
  $base = $exception.GetBaseException()
  if ($base -is [System.ComponentModel.Win32Exception]) {
    return [int]$base.NativeErrorCode
  }
  return [int]($base.HResult -band 0xFFFF)
}

function Get-ProxyFailure {
  param($ErrorRecord)
  $code = Get-GitErrorCode $ErrorRecord
  if ($code -eq 1223) {
    $message = '已取消Git管理员授权，原Git目录未强制更改'
  } elseif ($script:ProxyStage -ceq 'identity') {
    $message = '请使用同一Windows账号授权安装Git'
  } else {
    $message = 'Git管理员处理未完成，请重新检测安装目录'
  }
  return [ordered]@{ fatal = $true; systemCode = $code; message = $message }
}
