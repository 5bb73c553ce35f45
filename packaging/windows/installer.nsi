; The installer of Tavrin, Quillon and cardimage for 64-bit Windows.
;   makensis -DFILES=<build>/packaging/windows/files.nsh -DOUTFILE=<setup.exe> installer.nsi
; files.nsh, written by CMake at build time, defines VERSION (the CMake
; project version), VERSION_QUAD (the same in four numbers), STAGE (the
; folder with the stripped programs and ReadMe.txt, the same files the
; portable zip holds) and ICON (the installer's icon).
; packaging/windows/CMakeLists.txt runs this.

Unicode true
; A 64-bit installer: it runs on 64-bit Windows only, as the programs do, sees
; the 64-bit registry and Program Files without redirection, and is the only
; kind that a 64-bit-only Wine runs.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "${FILES}"
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Tavrin and Quillon"
!define PUBLISHER "Tavrin and Quillon maintainers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\mmc-card-image"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; A second install goes where the first went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" InstallLocation
; Program Files, the all-users Start menu and HKLM need an administrator,
; and so do the programs themselves (raw volumes).
RequestExecutionLevel admin
ManifestDPIAware true
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\ReadMe.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!macro AllUsers
  SetShellVarContext all
  SetRegView 64
!macroend

; A running program's file can be neither replaced nor deleted: the install
; would leave the old program, the uninstall a folder with it. So neither
; starts while a window of either program is open (found by its title); a
; silent run gives up at once, with exit code 2.
!macro RefuseWhileRunning
  ${Do}
    FindWindow $0 "" "Tavrin V 0.9"
    FindWindow $1 "" "QuillonV 0.9"
    ${If} $0 = 0
    ${AndIf} $1 = 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Tavrin or Quillon is running. Close it, then choose Retry." /SD IDCANCEL IDRETRY +2
    Abort
  ${Loop}
!macroend

Function .onInit
  !insertmacro AllUsers
  !insertmacro RefuseWhileRunning
FunctionEnd

Function un.onInit
  !insertmacro AllUsers
  !insertmacro RefuseWhileRunning
FunctionEnd

Section "Tavrin and Quillon"
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/tavrin.exe"
  File "${STAGE}/quillon.exe"
  File "${STAGE}/cardimage.exe"
  File "${STAGE}/ReadMe.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Tavrin.lnk" "$INSTDIR\tavrin.exe" "" \
    "$INSTDIR\tavrin.exe" 0 SW_SHOWNORMAL "" "Read an MMC card into an image file"
  CreateShortcut "$SMPROGRAMS\Quillon.lnk" "$INSTDIR\quillon.exe" "" \
    "$INSTDIR\quillon.exe" 0 SW_SHOWNORMAL "" "Write an image file onto an MMC card"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrin.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as the list of installed programs expects it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\Tavrin.lnk"
  Delete "$SMPROGRAMS\Quillon.lnk"
  Delete "$INSTDIR\tavrin.exe"
  Delete "$INSTDIR\quillon.exe"
  Delete "$INSTDIR\cardimage.exe"
  Delete "$INSTDIR\ReadMe.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: images or anything else that a user saved there stay.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
