; Corvane's Windows installer: a per-user install without administrator rights.
;
; Built by cmake/corvane_installer.cmake with these definitions:
;   CORVANE_VERSION      the program's version (major.minor.patch)
;   CORVANE_PAYLOAD_NSH  the generated list of the programs it ships (payload.nsh)
;   CORVANE_ICON         the program's icon (corvane.ico)
;   CORVANE_OUTFILE      the installer to write
;
; Command line, besides NSIS's own /S (silent) and /D=folder:
;   /UPDATE     an update over an installed copy: the installed folder and the user's shortcut
;               choices stay as they are
;   /R          start the new Corvane when done (a silent install without it starts nothing)
;   /NODESKTOP  no desktop shortcut (the box left unticked)
; A running Corvane is waited for before its files are replaced.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "${CORVANE_PAYLOAD_NSH}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "Corvane.lnk"
; The WebView2 runtime's client key (the same id on every machine).
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/"
; FOLDERID_UserProgramFiles
!define FOLDERID_USER_PROGRAM_FILES "{5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}"
; How long a running Corvane is waited for before the user is asked (in steps of 250 ms).
!define WAIT_STEPS 240

Name "Corvane"
Caption "$(CaptionText)"
BrandingText "Corvane ${CORVANE_VERSION}"
OutFile "${CORVANE_OUTFILE}"
InstallDir ""
ShowInstDetails hide
ShowUninstDetails hide

VIProductVersion "${CORVANE_VERSION}.0"
VIFileVersion "${CORVANE_VERSION}.0"

Var StartWhenDone
Var UpdateMode

!define MUI_ICON "${CORVANE_ICON}"
!define MUI_UNICON "${CORVANE_ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!ifdef CORVANE_HAS_WINDOW
  !define MUI_FINISHPAGE_RUN "$INSTDIR\corvane.exe"
  !define MUI_FINISHPAGE_RUN_TEXT "$(RunNowText)"
!endif
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(KeepDataText)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "Corvane"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "corvane"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "Corvane 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${CORVANE_VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${CORVANE_VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "corvane"

LangString CaptionText ${LANG_SIMPCHINESE} "Corvane ${CORVANE_VERSION} 安装"
LangString DesktopSection ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString RunNowText ${LANG_SIMPCHINESE} "立即启动 Corvane"
LangString StillRunningText ${LANG_SIMPCHINESE} "Corvane 仍在运行。请先退出 Corvane，然后点“重试”继续安装。"
LangString WaitingText ${LANG_SIMPCHINESE} "正在等待 Corvane 退出……"
LangString WebView2MissingText ${LANG_SIMPCHINESE} "未检测到 Microsoft Edge WebView2 运行时，Corvane 的界面需要它才能显示。$\r$\n$\r$\nCorvane 会照常安装完成；请从微软的下载页面安装 WebView2 运行时：$\r$\n${WEBVIEW2_PAGE}$\r$\n$\r$\n现在打开下载页面吗？"
LangString WebView2MissingDetail ${LANG_SIMPCHINESE} "未检测到 WebView2 运行时，请从 ${WEBVIEW2_PAGE} 下载安装"
LangString KeepDataText ${LANG_SIMPCHINESE} "将从你的电脑上卸载 Corvane 程序。你的数据（%LOCALAPPDATA%\Corvane、工具目录、服务商与设置）会保留。"

; ---- helpers ----

; Waits until the file on the stack can be opened for writing: a running program holds its own
; files. Missing files are fine. After WAIT_STEPS the user may retry; silent installs give up.
!macro CorvaneWaitUntilFree un
Function ${un}WaitUntilFree
  Exch $R0
  Push $R1
  Push $R2
  StrCpy $R1 0
  wait_loop:
    IfFileExists "$R0" 0 wait_done
    ClearErrors
    FileOpen $R2 "$R0" a
    IfErrors 0 wait_free
    ${If} $R1 == 0
      DetailPrint "$(WaitingText)"
    ${EndIf}
    IntOp $R1 $R1 + 1
    ${If} $R1 >= ${WAIT_STEPS}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunningText)" /SD IDCANCEL IDRETRY wait_again
      SetErrorLevel 3
      Quit
      wait_again:
      StrCpy $R1 1
    ${EndIf}
    Sleep 250
    Goto wait_loop
  wait_free:
    FileClose $R2
  wait_done:
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro CorvaneWaitUntilFree ""
!insertmacro CorvaneWaitUntilFree "un."

!macro CorvaneWaitFile name
  Push "$INSTDIR\${name}"
  Call WaitUntilFree
!macroend
!macro CorvaneUnWaitFile name
  Push "$INSTDIR\${name}"
  Call un.WaitUntilFree
!macroend

; Gives the install folder an access list of its own, not inherited: this account and the
; system, nothing else.
Function ProtectInstallFolder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  ; The account's SID from the process token (TOKEN_QUERY, TokenUser).
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r1) i .r0'
  ${If} $0 == 0
    Goto protect_end
  ${EndIf}
  System::Call 'advapi32::GetTokenInformation(p r1, i 1, p 0, i 0, *i .r2)'
  System::Alloc $2
  Pop $3
  System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r3, i r2, *i .r2) i .r0'
  System::Call 'kernel32::CloseHandle(p r1)'
  ${If} $0 == 0
    System::Free $3
    Goto protect_end
  ${EndIf}
  System::Call '*$3(p .r4)'
  System::Call 'advapi32::ConvertSidToStringSidW(p r4, *p .r5) i .r0'
  System::Free $3
  ${If} $0 == 0
    Goto protect_end
  ${EndIf}
  System::Call '*$5(&w256 .r2)'
  System::Call 'kernel32::LocalFree(p r5)'
  ; Full control for the account and the system, handed down to files and folders.
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "D:PAI(A;OICI;FA;;;$2)(A;OICI;FA;;;SY)", i 1, *p .r3, p 0) i .r0'
  ${If} $0 == 0
    Goto protect_end
  ${EndIf}
  System::Call 'advapi32::GetSecurityDescriptorDacl(p r3, *i .r4, *p .r5, *i .r1) i .r0'
  ${If} $0 != 0
    ; SE_FILE_OBJECT; DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION
    System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000004, p 0, p 0, p r5, p 0) i .r0'
  ${EndIf}
  System::Call 'kernel32::LocalFree(p r3)'
  protect_end:
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The user's program folder (FOLDERID_UserProgramFiles), or LocalAppData\Programs where the
; system does not know it.
Function UserProgramFiles
  Push $0
  Push $1
  StrCpy $1 ""
  System::Call 'shell32::SHGetKnownFolderPath(g "${FOLDERID_USER_PROGRAM_FILES}", i 0, p 0, *p .r0) i .r1'
  ${If} $1 == 0
    System::Call '*$0(&w${NSIS_MAX_STRLEN} .r1)'
  ${Else}
    StrCpy $1 ""
  ${EndIf}
  System::Call 'ole32::CoTaskMemFree(p r0)'
  ${If} $1 == ""
    StrCpy $1 "$LOCALAPPDATA\Programs"
  ${EndIf}
  Exch
  Pop $0
  Exch $1
FunctionEnd

Function CheckWebView2
  Push $0
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    DetailPrint "$(WebView2MissingDetail)"
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(WebView2MissingText)" /SD IDNO IDNO webview2_done
    ExecShell "open" "${WEBVIEW2_PAGE}"
  ${EndIf}
  webview2_done:
  Pop $0
FunctionEnd

; ---- install ----

Section "-Corvane" SecMain
  SetShellVarContext current
  !insertmacro CorvanePayloadWait
  CreateDirectory "$INSTDIR"
  Call ProtectInstallFolder
  SetOutPath "$INSTDIR"
  SetOverwrite on
  !insertmacro CorvanePayloadFiles
  File "/oname=corvane.ico" "${CORVANE_ICON}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${CORVANE_MAIN_PROGRAM}" "" "$INSTDIR\corvane.ico" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Corvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${CORVANE_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "corvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\corvane.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "$(DesktopSection)" SecDesktop
  SetShellVarContext current
  CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\${CORVANE_MAIN_PROGRAM}" "" "$INSTDIR\corvane.ico" 0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "DesktopShortcut" 1
SectionEnd

Section "-Finish"
  SetShellVarContext current
  ${IfNot} ${SectionIsSelected} ${SecDesktop}
    Delete "$DESKTOP\${SHORTCUT}"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "DesktopShortcut" 0
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  Call CheckWebView2
  ${If} $StartWhenDone == 1
  ${AndIf} ${FileExists} "$INSTDIR\corvane.exe"
    Exec '"$INSTDIR\corvane.exe"'
  ${EndIf}
SectionEnd

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  StrCpy $StartWhenDone 0
  StrCpy $UpdateMode 0
  ClearErrors
  ${GetOptions} $R0 "/R" $R1
  ${IfNot} ${Errors}
    StrCpy $StartWhenDone 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/UPDATE" $R1
  ${IfNot} ${Errors}
    StrCpy $UpdateMode 1
  ${EndIf}

  ; The folder: /D= when given, else the installed copy's, else the user's program folder.
  ${If} $INSTDIR == ""
    ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R1 != ""
      StrCpy $INSTDIR $R1
    ${Else}
      Call UserProgramFiles
      Pop $R1
      StrCpy $INSTDIR "$R1\Corvane"
    ${EndIf}
  ${EndIf}

  ; The desktop shortcut: ticked unless /NODESKTOP; an update keeps the installed choice.
  ClearErrors
  ${GetOptions} $R0 "/NODESKTOP" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecDesktop}
  ${EndIf}
  ${If} $UpdateMode == 1
    ClearErrors
    ReadRegDWORD $R1 HKCU "${UNINSTALL_KEY}" "DesktopShortcut"
    ${If} ${Errors}
      ${IfNot} ${FileExists} "$DESKTOP\${SHORTCUT}"
        !insertmacro UnselectSection ${SecDesktop}
      ${EndIf}
    ${ElseIf} $R1 == 0
      !insertmacro UnselectSection ${SecDesktop}
    ${Else}
      !insertmacro SelectSection ${SecDesktop}
    ${EndIf}
  ${EndIf}
FunctionEnd

; ---- uninstall: the program's files, shortcuts and entry; never the user's data ----

Section "Uninstall"
  SetShellVarContext current
  !insertmacro CorvaneUnPayloadWait
  !insertmacro CorvanePayloadDelete
  Delete "$INSTDIR\corvane.ico"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$DESKTOP\${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd
