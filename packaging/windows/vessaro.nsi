; The Vessaro installer: the window and the support tools into Program Files, a Start-menu
; entry, and an uninstaller registered with Windows. Built by scripts/build-windows.sh:
;   makensis -DDIST=<folder with the programs> -DVERSION=<x.y> -DOUTFILE=<setup.exe> vessaro.nsi

; A 64-bit installer, like the programs it installs (it also runs under a 64-bit-only wine).
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef DIST
  !error "DIST (the folder holding the programs) must be given with -DDIST=..."
!endif
!ifndef VERSION
  !define VERSION "0.0"
!endif
!ifndef OUTFILE
  !define OUTFILE "Vessaro-setup.exe"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vessaro"

!include "MUI2.nsh"

Name "Vessaro"
Caption "Vessaro ${VERSION} のセットアップ"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vessaro"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README-ja.txt"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductName" "Vessaro"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileDescription" "Vessaro のセットアップ"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "LegalCopyright" "Vessaro"

Function .onInit
  ; Installed for every user of the PC: the Start-menu entry goes to the common folder.
  SetShellVarContext all
FunctionEnd

Section "Vessaro" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${DIST}\vessaro.exe"
  File "${DIST}\deaccession.exe"
  File "${DIST}\dbfdump.exe"
  File "${DIST}\makeregister.exe"
  File "${DIST}\reindex.exe"
  File "${DIST}\reinstate.exe"
  File "${DIST}\README-ja.txt"

  CreateDirectory "$SMPROGRAMS\Vessaro"
  ; The output folder becomes the shortcut's start folder. The window starts in the shared
  ; documents folder ($DOCUMENTS for all users: C:\Users\Public\Documents), which every user
  ; may save in, so its first 開く/保存 opens there and not in Program Files. (The installing
  ; administrator's own documents would be out of other users' reach.)
  SetOutPath "$DOCUMENTS"
  CreateShortcut "$SMPROGRAMS\Vessaro\Vessaro.lnk" "$INSTDIR\vessaro.exe"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Vessaro\説明書 (README).lnk" "$INSTDIR\README-ja.txt"
  CreateShortcut "$SMPROGRAMS\Vessaro\Vessaro のアンインストール.lnk" "$INSTDIR\uninstall.exe"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vessaro"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vessaro"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vessaro.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  ; Only the installed files: the user's alias file (%APPDATA%\Vessaro) and the registers
  ; are never touched.
  Delete "$INSTDIR\vessaro.exe"
  Delete "$INSTDIR\deaccession.exe"
  Delete "$INSTDIR\dbfdump.exe"
  Delete "$INSTDIR\makeregister.exe"
  Delete "$INSTDIR\reindex.exe"
  Delete "$INSTDIR\reinstate.exe"
  Delete "$INSTDIR\README-ja.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Vessaro\Vessaro.lnk"
  Delete "$SMPROGRAMS\Vessaro\説明書 (README).lnk"
  Delete "$SMPROGRAMS\Vessaro\Vessaro のアンインストール.lnk"
  RMDir "$SMPROGRAMS\Vessaro"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
