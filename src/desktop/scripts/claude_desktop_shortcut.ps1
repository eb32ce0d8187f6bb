param(
  [string]$DesktopDirectory,
  [string]$FallbackInstallPath,
  [switch]$InspectOnly
)
$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [Text.Encoding]::UTF8

if ([string]::IsNullOrEmpty($DesktopDirectory)) {
  $DesktopDirectory = [Environment]::GetFolderPath('DesktopDirectory')
}
if ([string]::IsNullOrEmpty($DesktopDirectory)) { throw 'Desktop folder not found' }

$appId = ''
$package = Get-AppxPackage -Name 'Claude' -ErrorAction SilentlyContinue | Select-Object -First 1
if ($null -ne $package) {
  $manifest = Get-AppxPackageManifest -Package $package
  $applications = @($manifest.Package.Applications.Application)
  $application = $applications | Where-Object { $_.Executable -match '(?i)(^|[\\/])Claude\.exe$' } | Select-Object -First 1
  if ($null -eq $application) { $application = $applications | Select-Object -First 1 }
  if ($null -eq $application -or [string]::IsNullOrEmpty($application.Id)) { throw 'Claude package has no application ID' }
  $appId = $package.PackageFamilyName + '!' + $application.Id
  $target = 'shell:AppsFolder\' + $appId
  $kind = 'AppsFolder'
} else {
  $target = Join-Path $FallbackInstallPath 'Claude.exe'
  if (-not (Test-Path -LiteralPath $target -PathType Leaf)) { throw 'Claude Desktop is not installed' }
  $kind = 'Executable'
}

if ($InspectOnly) {
  [pscustomobject]@{ kind = $kind; appId = $appId; target = $target; desktop = $DesktopDirectory } |
    ConvertTo-Json -Compress
  exit 0
}

Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
using System.Runtime.InteropServices.ComTypes;

public static class CorvaneAppShortcut {
  [DllImport("shell32.dll", CharSet = CharSet.Unicode)]
  static extern int SHParseDisplayName(string name, IntPtr bindingContext, out IntPtr idList, uint sfgaoIn, out uint sfgaoOut);

  [DllImport("shell32.dll", CharSet = CharSet.Unicode)]
  static extern int SHGetNameFromIDList(IntPtr idList, uint sigdn, out IntPtr name);

  const uint SIGDN_DESKTOPABSOLUTEPARSING = 0x80028000;

  [ComImport, Guid("000214F9-0000-0000-C000-000000000046"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
  interface IShellLinkW {
    void GetPath(IntPtr file, int size, IntPtr findData, uint flags);
    void GetIDList(out IntPtr idList);
    void SetIDList(IntPtr idList);
    void GetDescription(IntPtr name, int size);
    void SetDescription([MarshalAs(UnmanagedType.LPWStr)] string name);
    void GetWorkingDirectory(IntPtr dir, int size);
    void SetWorkingDirectory([MarshalAs(UnmanagedType.LPWStr)] string dir);
    void GetArguments(IntPtr args, int size);
    void SetArguments([MarshalAs(UnmanagedType.LPWStr)] string args);
    void GetHotkey(out short hotkey);
    void SetHotkey(short hotkey);
    void GetShowCmd(out int showCmd);
    void SetShowCmd(int showCmd);
    void GetIconLocation(IntPtr path, int size, out int icon);
    void SetIconLocation([MarshalAs(UnmanagedType.LPWStr)] string path, int icon);
    void SetRelativePath([MarshalAs(UnmanagedType.LPWStr)] string path, uint reserved);
    void Resolve(IntPtr window, uint flags);
    void SetPath([MarshalAs(UnmanagedType.LPWStr)] string file);
  }

  [ComImport, Guid("00021401-0000-0000-C000-000000000046")]
  class ShellLink {}

  static void Check(int hr) { if (hr < 0) Marshal.ThrowExceptionForHR(hr); }

  // Saves a shortcut to the shell target into `file`, loads it back and answers the
  // desktop-absolute parsing name of the item it now points to.
  public static string Save(string target, string file) {
    IntPtr idList = IntPtr.Zero, readBack = IntPtr.Zero, name = IntPtr.Zero;
    object link = null;
    try {
      uint attributes;
      Check(SHParseDisplayName(target, IntPtr.Zero, out idList, 0, out attributes));
      link = new ShellLink();
      var shellLink = (IShellLinkW)link;
      shellLink.SetIDList(idList);
      shellLink.SetDescription("Claude Desktop");
      var persist = (IPersistFile)link;
      persist.Save(file, true);
      persist.Load(file, 0);
      shellLink.GetIDList(out readBack);
      if (readBack == IntPtr.Zero) throw new InvalidOperationException("Shortcut has no target");
      Check(SHGetNameFromIDList(readBack, SIGDN_DESKTOPABSOLUTEPARSING, out name));
      return Marshal.PtrToStringUni(name);
    } finally {
      if (name != IntPtr.Zero) Marshal.FreeCoTaskMem(name);
      if (readBack != IntPtr.Zero) Marshal.FreeCoTaskMem(readBack);
      if (idList != IntPtr.Zero) Marshal.FreeCoTaskMem(idList);
      if (link != null) Marshal.FinalReleaseComObject(link);
    }
  }
}
'@

if (-not (Test-Path -LiteralPath $DesktopDirectory -PathType Container)) {
  New-Item -ItemType Directory -Path $DesktopDirectory -Force | Out-Null
}
$destination = Join-Path $DesktopDirectory 'Claude Desktop.lnk'
$temporary = Join-Path $DesktopDirectory ('Claude Desktop.' + [guid]::NewGuid().ToString('N') + '.lnk')
try {
  if ($kind -eq 'AppsFolder') {
    $readBack = [CorvaneAppShortcut]::Save($target, $temporary)
    if (-not $readBack.EndsWith($appId, [StringComparison]::OrdinalIgnoreCase)) { throw 'Shortcut application ID mismatch' }
  } else {
    $shell = New-Object -ComObject WScript.Shell
    $shortcut = $shell.CreateShortcut($temporary)
    $shortcut.TargetPath = $target
    $shortcut.WorkingDirectory = $FallbackInstallPath
    $shortcut.IconLocation = $target + ',0'
    $shortcut.Description = 'Claude Desktop'
    $shortcut.Save()
    $readBack = $shell.CreateShortcut($temporary).TargetPath
    if ($readBack -ne $target) { throw 'Shortcut executable mismatch' }
  }
  Move-Item -LiteralPath $temporary -Destination $destination -Force
  [pscustomobject]@{ ok = $true; path = $destination; kind = $kind; appId = $appId; target = $readBack } |
    ConvertTo-Json -Compress
} finally {
  if (Test-Path -LiteralPath $temporary) { Remove-Item -LiteralPath $temporary -Force -ErrorAction SilentlyContinue }
}
