; Corvane's Windows installer: a per-user install without administrator rights.
;
; Built by cmake/corvane_installer.cmake with these definitions:
;   CORVANE_VERSION      the program's version (major.minor.patch)
;   CORVANE_PAYLOAD_NSH  the generated list of the programs it ships (payload.nsh)
;   CORVANE_ICON         the program's icon (corvane.ico)
;   CORVANE_OUTFILE      the installer to write
;   CORVANE_SIGN_SCRIPT  signs the installer and its uninstaller when a certificate is
;                        configured (scripts/sign.sh), else changes nothing
;
; Command line, besides NSIS's own /S (silent) and /D=folder:
;   /UPDATE     an update over an installed copy: the installed folder and the user's shortcut
;               choices (the desktop shortcut as it is on the desktop now) stay as they are
;   /R          start the new Corvane when done (a silent install without it starts nothing)
;   /NODESKTOP  no desktop shortcut (the box left unticked)
;   /WAIT=N     wait up to N seconds for a running Corvane (default 60)
; A running Corvane is waited for before its files are replaced; an update that gives up
; waiting starts the old copy again and ends with code 3.
; The folder: a browsed folder gets \Corvane appended (InstallDir's last part); a folder that
; holds other files and no Corvane is refused (code 4, or asked again on the folder page); only
; a folder the installer makes gets the owner-only access list, an existing one keeps its own.
; Installing into another folder than the installed copy's removes that copy first.
; What the installer and the uninstaller did, and why they stopped, is appended to
; %LOCALAPPDATA%\Corvane\installer.log (UTF-16 text).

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
; A file older versions shipped: removed by an update and by the uninstaller.
!define RETIRED_FILE "corvane-invoke.exe"
; The default folder's last part, appended by NSIS to a browsed folder.
!define DEFAULT_INSTALL_DIR "$LOCALAPPDATA\Programs\Corvane"
!define LOG_FOLDER "$LOCALAPPDATA\Corvane"
!define LOG_FILE "installer.log"
; Exit codes besides NSIS's own (0 done, 1 cancelled, 2 aborted).
!define EXIT_STILL_RUNNING 3
!define EXIT_FOLDER_REFUSED 4

Name "Corvane"
Caption "$(CaptionText)"
BrandingText "Corvane ${CORVANE_VERSION}"
OutFile "${CORVANE_OUTFILE}"
InstallDir "${DEFAULT_INSTALL_DIR}"
ShowInstDetails hide
ShowUninstDetails hide

!ifdef CORVANE_SIGN_SCRIPT
  !finalize '"${CORVANE_SIGN_SCRIPT}" "%1"'
  !uninstfinalize '"${CORVANE_SIGN_SCRIPT}" "%1"'
!endif

VIProductVersion "${CORVANE_VERSION}.0"
VIFileVersion "${CORVANE_VERSION}.0"

Var StartWhenDone
Var UpdateMode
Var WaitSteps

!define MUI_ICON "${CORVANE_ICON}"
!define MUI_UNICON "${CORVANE_ICON}"
!define MUI_ABORTWARNING
!define MUI_CUSTOMFUNCTION_ABORT OnUserAbort
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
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
LangString FolderNotEmptyText ${LANG_SIMPCHINESE} "所选文件夹不是空的，也不是 Corvane 的安装位置：$\r$\n$INSTDIR$\r$\n$\r$\n要安装到其中新建的 Corvane 文件夹吗？$\r$\n$INSTDIR\Corvane"
LangString FolderRefusedText ${LANG_SIMPCHINESE} "无法安装到 $INSTDIR：该文件夹不是空的，也不是 Corvane 的安装位置。请选择一个空文件夹。"
LangString OtherCopyDetail ${LANG_SIMPCHINESE} "正在移除之前安装在其他位置的 Corvane：$R1"
LangString KeepDataText ${LANG_SIMPCHINESE} "将从你的电脑上卸载 Corvane 程序。你的数据（%LOCALAPPDATA%\Corvane、工具目录、服务商与设置）会保留。"

; ---- helpers ----

; Appends the line on the stack, with the time, to the installer log. The log is UTF-16 text
; (paths keep every character); a new file starts with its byte-order mark.
!macro CorvaneLogFunction un
Function ${un}WriteLog
  Exch $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  Push $R7
  CreateDirectory "${LOG_FOLDER}"
  ClearErrors
  FileOpen $R1 "${LOG_FOLDER}\${LOG_FILE}" a
  ${IfNot} ${Errors}
    FileSeek $R1 0 END $R2
    ${If} $R2 == 0
      FileWriteWord $R1 0xFEFF
    ${EndIf}
    ${GetTime} "" "L" $R2 $R3 $R4 $R5 $R6 $R7 $R5
    FileWriteUTF16LE $R1 "$R4-$R3-$R2 $R6:$R7:$R5 $R0$\r$\n"
    FileClose $R1
  ${EndIf}
  Pop $R7
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd
!macroend
!insertmacro CorvaneLogFunction ""
!insertmacro CorvaneLogFunction "un."
!macro CorvaneLog text
  Push "${text}"
  Call WriteLog
!macroend
!macro Corvaneun.Log text
  Push "${text}"
  Call un.WriteLog
!macroend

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
      !insertmacro Corvane${un}Log "等待 Corvane 退出：$R0"
    ${EndIf}
    IntOp $R1 $R1 + 1
    ${If} $R1 >= $WaitSteps
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunningText)" /SD IDCANCEL IDRETRY wait_again
      !insertmacro Corvane${un}Log "停止：$R0 仍被占用（Corvane 仍在运行），文件未替换（退出代码 ${EXIT_STILL_RUNNING}）"
      !if "${un}" == ""
        ; An update that gives up leaves the old copy in place: start it again, so Corvane
        ; does not just vanish after a failed self-update.
        ${If} $UpdateMode == 1
        ${AndIf} ${FileExists} "$INSTDIR\corvane.exe"
          Exec '"$INSTDIR\corvane.exe"'
          !insertmacro CorvaneLog "已重新启动原来的 Corvane：$INSTDIR\corvane.exe"
        ${EndIf}
      !endif
      SetErrorLevel ${EXIT_STILL_RUNNING}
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

; Whether $INSTDIR may take Corvane's files: missing, empty, or holding a Corvane (an installed
; or portable copy). Answers 1 or 0 on the stack.
Function InstallFolderUsable
  Push $0
  Push $1
  Push $2
  StrCpy $0 1
  ; Something of that name: a folder lists at least "." and "..", a file lists nothing (Wine
  ; answers "$INSTDIR\*.*" for a file too, so that test alone cannot tell them apart).
  ${If} ${FileExists} "$INSTDIR"
  ${AndIfNot} ${FileExists} "$INSTDIR\corvane.exe"
    ClearErrors
    FindFirst $1 $2 "$INSTDIR\*.*"
    ${If} ${Errors}
      ; A file of that name.
      StrCpy $0 0
    ${Else}
      ${DoUntil} ${Errors}
        ${If} $2 != "."
        ${AndIf} $2 != ".."
          StrCpy $0 0
          ${Break}
        ${EndIf}
        FindNext $1 $2
      ${Loop}
      FindClose $1
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; The folder page: a folder with other files in it is not taken as it is; the user may take a
; new Corvane folder inside it or choose again.
Function DirectoryLeave
  Push $0
  Call InstallFolderUsable
  Pop $0
  ${If} $0 == 0
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "$(FolderNotEmptyText)" IDNO directory_again
    StrCpy $INSTDIR "$INSTDIR\Corvane"
    Call InstallFolderUsable
    Pop $0
    ${If} $0 == 1
      Pop $0
      Return
    ${EndIf}
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(FolderRefusedText)"
    directory_again:
    Pop $0
    Abort
  ${EndIf}
  Pop $0
FunctionEnd

; A copy installed in another folder (the uninstall entry's) is removed before this one takes
; its place, so no copy is left behind without an entry. Its uninstaller runs in place and is
; waited for; a copy that cannot go (still running) is reported in the log.
Function RemoveOtherCopy
  Push $R1
  Push $R2
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R1 != ""
  ${AndIf} $R1 != $INSTDIR
  ${AndIf} ${FileExists} "$R1\${UNINSTALLER}"
    DetailPrint "$(OtherCopyDetail)"
    !insertmacro CorvaneLog "移除之前安装在其他位置的 Corvane：$R1"
    ClearErrors
    ExecWait '"$R1\${UNINSTALLER}" /S _?=$R1' $R2
    ${If} ${Errors}
    ${OrIf} $R2 != 0
      !insertmacro CorvaneLog "未能移除 $R1 中的 Corvane（卸载程序的结果：$R2），请手动删除该文件夹"
    ${Else}
      Delete "$R1\${UNINSTALLER}"
      RMDir "$R1"
    ${EndIf}
  ${EndIf}
  Pop $R2
  Pop $R1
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
    !insertmacro CorvaneLog "未检测到 WebView2 运行时"
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(WebView2MissingText)" /SD IDNO IDNO webview2_done
    ExecShell "open" "${WEBVIEW2_PAGE}"
  ${EndIf}
  webview2_done:
  Pop $0
FunctionEnd

; ---- install ----

Section "-Corvane" SecMain
  SetShellVarContext current
  ; The folder page asked already; a silent install's /D= is checked here.
  Call InstallFolderUsable
  Pop $0
  ${If} $0 == 0
    !insertmacro CorvaneLog "停止：$INSTDIR 不是空文件夹，也不是 Corvane 的安装位置，未作任何改动（退出代码 ${EXIT_FOLDER_REFUSED}）"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(FolderRefusedText)" /SD IDOK
    SetErrorLevel ${EXIT_FOLDER_REFUSED}
    Quit
  ${EndIf}
  !insertmacro CorvanePayloadWait
  Call RemoveOtherCopy
  ; Only a folder made here gets the owner-only access list: an existing one (and everything
  ; in it) keeps the access it has.
  ${If} ${FileExists} "$INSTDIR\*.*"
    !insertmacro CorvaneLog "安装文件夹已存在，保留其原有权限：$INSTDIR"
  ${Else}
    CreateDirectory "$INSTDIR"
    Call ProtectInstallFolder
    !insertmacro CorvaneLog "新建安装文件夹，仅本用户与系统可访问：$INSTDIR"
  ${EndIf}
  Delete "$INSTDIR\${RETIRED_FILE}"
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
  ; Run in place (_?=), so whoever starts it can wait for its end: it does not hand over to a
  ; copy of itself and return at once.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "$(DesktopSection)" SecDesktop
  SetShellVarContext current
  CreateShortcut "$DESKTOP\${SHORTCUT}" "$INSTDIR\${CORVANE_MAIN_PROGRAM}" "" "$INSTDIR\corvane.ico" 0
SectionEnd

Section "-Finish"
  SetShellVarContext current
  ${IfNot} ${SectionIsSelected} ${SecDesktop}
    Delete "$DESKTOP\${SHORTCUT}"
  ${EndIf}
  ; Older versions kept the choice here; the shortcut itself is the choice now.
  DeleteRegValue HKCU "${UNINSTALL_KEY}" "DesktopShortcut"

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  Call CheckWebView2
  !insertmacro CorvaneLog "安装完成：Corvane ${CORVANE_VERSION} 位于 $INSTDIR"
  ${If} $StartWhenDone == 1
  ${AndIf} ${FileExists} "$INSTDIR\corvane.exe"
    Exec '"$INSTDIR\corvane.exe"'
    !insertmacro CorvaneLog "已启动 Corvane：$INSTDIR\corvane.exe"
  ${EndIf}
SectionEnd

Function OnUserAbort
  !insertmacro CorvaneLog "停止：用户取消了安装"
FunctionEnd

Function .onInstFailed
  !insertmacro CorvaneLog "停止：安装未能完成"
FunctionEnd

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
  StrCpy $WaitSteps ${WAIT_STEPS}
  ClearErrors
  ${GetOptions} $R0 "/WAIT=" $R1
  ${IfNot} ${Errors}
    IntOp $R1 $R1 * 4
    ${If} $R1 > 0
      StrCpy $WaitSteps $R1
    ${EndIf}
  ${EndIf}

  ; The folder: /D= when given, else the installed copy's, else the user's program folder.
  ${If} $INSTDIR == "${DEFAULT_INSTALL_DIR}"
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
  ; An update keeps the shortcut as the user left it: there or deleted.
  ${If} $UpdateMode == 1
    ${If} ${FileExists} "$DESKTOP\${SHORTCUT}"
      !insertmacro SelectSection ${SecDesktop}
    ${Else}
      !insertmacro UnselectSection ${SecDesktop}
    ${EndIf}
  ${EndIf}
  !insertmacro CorvaneLog "Corvane ${CORVANE_VERSION} 安装程序启动：目标 $INSTDIR，参数 $R0"
FunctionEnd

; ---- uninstall: the program's files, shortcuts and entry; never the user's data ----

Section "Uninstall"
  SetShellVarContext current
  !insertmacro Corvaneun.Log "开始卸载：$INSTDIR"
  !insertmacro CorvaneUnPayloadWait
  !insertmacro CorvanePayloadDelete
  Delete "$INSTDIR\corvane.ico"
  Delete "$INSTDIR\${RETIRED_FILE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$DESKTOP\${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Run in place (_?=), the uninstaller cannot delete its own running file; a running program
  ; can still be renamed, so it moves itself out into the temporary folder and the install
  ; folder goes with the rest before the caller's wait ends.
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    System::Call 'kernel32::GetTickCount() i .r0'
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${UNINSTALLER}", w "$TEMP\corvane-uninstall-$0.exe", i 0) i .r0'
  ${EndIf}
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    !insertmacro Corvaneun.Log "卸载完成；正在运行的卸载程序无法移走自己，$INSTDIR\${UNINSTALLER} 留在原处"
  ${ElseIf} ${FileExists} "$INSTDIR\*.*"
    !insertmacro Corvaneun.Log "卸载完成，但 $INSTDIR 中还留有其他文件，该文件夹已保留"
  ${Else}
    !insertmacro Corvaneun.Log "卸载完成：$INSTDIR 已移除"
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
  StrCpy $WaitSteps ${WAIT_STEPS}
FunctionEnd
