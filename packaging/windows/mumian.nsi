; The Windows installer of 木棉: mumian.exe into Program Files (all users) or into the user's
; own programs folder (this user only), a Start-menu entry, an uninstaller, and the example
; source-site configuration in the user's %APPDATA%\mumian\ when there is none yet.
;
; Built by scripts/package-windows.sh:
;   makensis -DVERSION=x.y -DEXE=path\mumian.exe -DINI=path\源站配置.ini -DICON=path\mumian.ico -DOUTFILE=... mumian.nsi
; Silent install: setup.exe /S (this user), setup.exe /S /AllUsers (all users, as administrator).

; A 64-bit installer for the 64-bit program (and for Wine's 64-bit loader).
Target amd64-unicode
SetCompressor /SOLID lzma

!define APPNAME "木棉"
!define APPKEY "mumian"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APPKEY}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR "${APPKEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "Software\${APPKEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "Software\${APPKEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallDir"
!define MULTIUSER_USE_PROGRAMFILES64
!include MultiUser.nsh
!include MUI2.nsh
!include x64.nsh

Name "${APPNAME}"
OutFile "${OUTFILE}"
BrandingText "${APPNAME} ${VERSION}"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\mumian.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${APPNAME}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${APPNAME} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "${APPNAME}"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "${APPNAME}" Main
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=mumian.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The program reads 源站配置.ini from %APPDATA%\mumian\ when none lies beside it: the example
  ; goes there for the user who installs, and never over a file of theirs.
  SetShellVarContext current
  CreateDirectory "$APPDATA\${APPKEY}"
  IfFileExists "$APPDATA\${APPKEY}\源站配置.ini" config_done
    SetOutPath "$APPDATA\${APPKEY}"
    File "/oname=源站配置.ini" "${INI}"
  config_done:
  ${If} $MultiUser.InstallMode == "AllUsers"
    SetShellVarContext all
  ${EndIf}

  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${APPNAME}.lnk" "$INSTDIR\mumian.exe"

  WriteRegStr SHCTX "Software\${APPKEY}" "InstallDir" "$INSTDIR"
  WriteRegStr SHCTX "Software\${APPKEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINSTKEY}" "DisplayName" "${APPNAME}"
  WriteRegStr SHCTX "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\mumian.exe"
  WriteRegStr SHCTX "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTKEY}" "NoRepair" 1

  ; A TV that cannot play an address itself reads it from the program's relay: TVs on the home
  ; (private) network may connect to mumian.exe. Without administrator rights (a per-user
  ; install) netsh fails here, and Windows asks the first time the relay listens instead.
  nsExec::Exec 'netsh advfirewall firewall add rule name="${APPKEY}" dir=in action=allow program="$INSTDIR\mumian.exe" enable=yes profile=private'
  Pop $0
SectionEnd

; The user's own files stay: 源站配置.ini in %APPDATA%\mumian\ and the episode files.
Section "Uninstall"
  nsExec::Exec 'netsh advfirewall firewall delete rule name="${APPKEY}" dir=in program="$INSTDIR\mumian.exe"'
  Pop $0
  Delete "$SMPROGRAMS\${APPNAME}.lnk"
  Delete "$INSTDIR\mumian.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTKEY}"
  DeleteRegKey SHCTX "Software\${APPKEY}"
SectionEnd
