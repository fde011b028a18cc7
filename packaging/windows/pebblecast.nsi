; The Windows installer of Pebblecast, made by scripts/windows/package.sh, which defines
;   VERSION  the program's version
;   LISTS    the folder of install.nsh and uninstall.nsh, the files to put in and take out
;   OUTFILE  the installer to write
; A 64-bit installer for a 64-bit program: it installs for every user of the machine into the
; 64-bit Program Files, adds a Start menu entry, an entry in Add or remove programs and a
; firewall rule that lets the program's sessions in on private networks, and its uninstaller
; takes all of them out again. `setup.exe /S` installs silently, `uninstall.exe /S` uninstalls.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; No time stamps of the build machine's files in the installer.
SetDateSave off

!define APP "Pebblecast"
!define EXE "pebblecast.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
; Inbound UDP on the ports a session may use, for this program, on private networks only.
!define FIREWALL_ADD 'advfirewall firewall add rule name="${APP}" dir=in action=allow protocol=UDP localport=1500-2000 profile=private program="$INSTDIR\${EXE}"'
!define FIREWALL_DELETE 'advfirewall firewall delete rule name="${APP}"'

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
BrandingText "${APP} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP} installer"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 Pebblecast developers"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define MUI_ABORTWARNING
; No "run now" box on the last page: the installer runs as administrator, and so would the
; program it started.
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first is the default; the other is chosen where it is the user's language.
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP|MB_OK "${APP} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "${APP}"
    !include "${LISTS}/install.nsh"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Pebblecast developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; A rule left by an earlier installation goes first, so that there is one rule, for this
    ; folder.
    nsExec::ExecToLog '"$SYSDIR\netsh.exe" ${FIREWALL_DELETE}'
    Pop $0
    nsExec::ExecToLog '"$SYSDIR\netsh.exe" ${FIREWALL_ADD}'
    Pop $0
    ${If} $0 != 0
        DetailPrint "netsh could not add the firewall rule ($0)"
    ${EndIf}
SectionEnd

Section "Uninstall"
    nsExec::ExecToLog '"$SYSDIR\netsh.exe" ${FIREWALL_DELETE}'
    Pop $0
    Delete "$SMPROGRAMS\${APP}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    !include "${LISTS}/uninstall.nsh"
    Delete "$INSTDIR\uninstall.exe"
    ; Only if empty: files the user put there stay.
    RMDir "$INSTDIR"
SectionEnd
