; The Windows installer: the plug-ins of both architectures, each format in
; the folder its hosts search, and the tool of the system's own architecture
; on the user's PATH. On 32-bit Windows the 64-bit parts are left out.
;
;   makensis -DTREE32=<win32 build> -DTREE64=<win64 build>
;            -DSTAGE32=<its install> -DSTAGE64=<its install>
;            -DOUTFILE=<installer> tarnwick.nsi
;
; (scripts/package.sh does this.) Silent: setup.exe /S, with /VST2DIR32=,
; /VST2DIR64= for the VST 2.4 folders and /D= (last) for the program's folder.
; Nothing in the installer depends on when or where it was built: no file
; dates are kept (SetDateSave off), and makensis writes no time of its own.

Unicode true
SetCompressor /SOLID lzma
SetDateSave off
RequestExecutionLevel admin
ManifestDPIAware true

!include "${TREE32}/packaging/windows/installer-layout.nsh"
!include "${TREE64}/packaging/windows/installer-layout.nsh"
!if "${TARNWICK_VERSION_32}" != "${TARNWICK_VERSION_64}"
  !error "the two Windows builds are of different versions"
!endif
!define VERSION "${TARNWICK_VERSION_64}"
!define VENDOR "${TARNWICK_VENDOR_64}"
!define RECORD_KEY "${TARNWICK_REGISTRY_KEY_64}"
!define VST2_FOLDER_VALUE "${TARNWICK_VST2_FOLDER_VALUE_64}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick"
!define UNINSTALLER "uninstall.exe"

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include WinMessages.nsh

Name "Tarnwick ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "Tarnwick ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tarnwick"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "FileDescription" "Tarnwick ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${VENDOR}"

Var Vst2Folder32
Var Vst2Folder64

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!define MUI_DIRECTORYPAGE_TEXT_TOP "The command-line host tarnwick is installed in this folder, which is added to your PATH."
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Folder32
!define MUI_DIRECTORYPAGE_TEXT_TOP "The 32-bit VST 2.4 plug-in (${TARNWICK_VST2_FILE_32}) is installed in this folder, for 32-bit hosts. The VST3 and CLAP plug-ins go to the system's VST3 and CLAP folders."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "32-bit VST 2.4 folder"
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipOn32BitWindows
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Folder64
!define MUI_DIRECTORYPAGE_TEXT_TOP "The 64-bit VST 2.4 plug-in (${TARNWICK_VST2_FILE_64}) is installed in this folder, for 64-bit hosts."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "64-bit VST 2.4 folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function SkipOn32BitWindows
  ${IfNot} ${RunningX64}
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  ; /D= has set the program's folder already when given.
  ${If} $INSTDIR == ""
    ${If} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\Tarnwick"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES32\Tarnwick"
    ${EndIf}
  ${EndIf}
  StrCpy $Vst2Folder32 "$COMMONFILES32\VST2"
  StrCpy $Vst2Folder64 "$COMMONFILES64\VST2"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/VST2DIR32=" $1
  ${IfNot} ${Errors}
    StrCpy $Vst2Folder32 $1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/VST2DIR64=" $1
  ${IfNot} ${Errors}
    StrCpy $Vst2Folder64 $1
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

; One architecture's plug-ins: the VST 2.4 module into the chosen folder,
; recorded in that architecture's registry view (the uninstaller and the tool
; of that architecture read it there), the VST3 bundle and the CLAP file into
; that architecture's Common Files.
!macro InstallPlugins BITS STAGE VST2_FOLDER COMMON_FILES
  SetOutPath "${VST2_FOLDER}"
  File "${STAGE}/${TARNWICK_VST2_DIR_${BITS}}/${TARNWICK_VST2_FILE_${BITS}}"
  SetOutPath "${COMMON_FILES}\VST3\${TARNWICK_VST3_BUNDLE_${BITS}}\Contents\${TARNWICK_VST3_ARCHITECTURE_${BITS}}"
  File "${STAGE}/${TARNWICK_VST3_DIR_${BITS}}/${TARNWICK_VST3_BUNDLE_${BITS}}/Contents/${TARNWICK_VST3_ARCHITECTURE_${BITS}}/${TARNWICK_VST3_FILE_${BITS}}"
  SetOutPath "${COMMON_FILES}\VST3\${TARNWICK_VST3_BUNDLE_${BITS}}\Contents\Resources"
  File "${STAGE}/${TARNWICK_VST3_DIR_${BITS}}/${TARNWICK_VST3_BUNDLE_${BITS}}/Contents/Resources/moduleinfo.json"
  SetOutPath "${COMMON_FILES}\CLAP"
  File "${STAGE}/${TARNWICK_CLAP_DIR_${BITS}}/${TARNWICK_CLAP_FILE_${BITS}}"
  SetRegView ${BITS}
  WriteRegStr HKLM "${RECORD_KEY}" "${VST2_FOLDER_VALUE}" "${VST2_FOLDER}"
!macroend

; What InstallPlugins put there, and the folders it made if they are empty
; now: the VST 2.4 folder may be one the user chose, holding other plug-ins.
!macro RemovePlugins BITS COMMON_FILES
  SetRegView ${BITS}
  ReadRegStr $0 HKLM "${RECORD_KEY}" "${VST2_FOLDER_VALUE}"
  ${If} $0 != ""
    Delete "$0\${TARNWICK_VST2_FILE_${BITS}}"
    RMDir "$0"
  ${EndIf}
  DeleteRegValue HKLM "${RECORD_KEY}" "${VST2_FOLDER_VALUE}"
  DeleteRegKey /ifempty HKLM "${RECORD_KEY}"
  StrCpy $1 "${COMMON_FILES}\VST3\${TARNWICK_VST3_BUNDLE_${BITS}}"
  Delete "$1\Contents\${TARNWICK_VST3_ARCHITECTURE_${BITS}}\${TARNWICK_VST3_FILE_${BITS}}"
  RMDir "$1\Contents\${TARNWICK_VST3_ARCHITECTURE_${BITS}}"
  Delete "$1\Contents\Resources\moduleinfo.json"
  RMDir "$1\Contents\Resources"
  RMDir "$1\Contents"
  RMDir "$1"
  RMDir "${COMMON_FILES}\VST3"
  Delete "${COMMON_FILES}\CLAP\${TARNWICK_CLAP_FILE_${BITS}}"
  RMDir "${COMMON_FILES}\CLAP"
!macroend

; The user's PATH is HKCU\Environment\Path. A value longer than an NSIS
; string comes back cut short, and written back so it would lose the rest of
; the user's PATH: such a PATH is left as it is, and the log says so.
!macro PathTooLong RESULT_IF_LONG
  StrLen $2 $0
  StrLen $3 $INSTDIR
  IntOp $2 $2 + $3
  IntOp $2 $2 + 2
  ${If} $2 >= ${NSIS_MAX_STRLEN}
    DetailPrint "Your PATH is too long to edit here; add or remove $INSTDIR yourself."
    Goto ${RESULT_IF_LONG}
  ${EndIf}
!macroend

Function AddToPath
  ReadRegStr $0 HKCU "Environment" "Path"
  !insertmacro PathTooLong done
  ; Already there (a second install): nothing to add.
  ${WordReplace} ";$0;" ";$INSTDIR;" "" "+" $1
  ${If} $1 != ";$0;"
    Goto done
  ${EndIf}
  ${If} $0 == ""
    StrCpy $0 "$INSTDIR"
  ${Else}
    StrCpy $0 "$0;$INSTDIR"
  ${EndIf}
  WriteRegExpandStr HKCU "Environment" "Path" "$0"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  done:
FunctionEnd

Function un.RemoveFromPath
  ReadRegStr $0 HKCU "Environment" "Path"
  !insertmacro PathTooLong done
  ${un.WordReplace} ";$0;" ";$INSTDIR;" ";" "+" $1
  ${If} $1 == ";$0;"
    Goto done
  ${EndIf}
  ; Without the separators added at either end.
  StrCpy $1 $1 "" 1
  StrCpy $1 $1 -1
  ${If} $1 == ""
    DeleteRegValue HKCU "Environment" "Path"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" "$1"
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  done:
FunctionEnd

Section "Tarnwick"
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    File "${STAGE64}/${TARNWICK_TOOL_64}"
  ${Else}
    File "${STAGE32}/${TARNWICK_TOOL_32}"
  ${EndIf}
  File "${STAGE64}/README.md"
  File "${STAGE64}/copyright.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  !insertmacro InstallPlugins 32 "${STAGE32}" $Vst2Folder32 "$COMMONFILES32"
  ${If} ${RunningX64}
    !insertmacro InstallPlugins 64 "${STAGE64}" $Vst2Folder64 "$COMMONFILES64"
  ${EndIf}

  ; The system's list of programs, in the system's own registry view.
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tarnwick"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  Call AddToPath
SectionEnd

Section "Uninstall"
  ${If} ${RunningX64}
    !insertmacro RemovePlugins 64 "$COMMONFILES64"
  ${EndIf}
  !insertmacro RemovePlugins 32 "$COMMONFILES32"
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  Call un.RemoveFromPath
  ${If} ${RunningX64}
    Delete "$INSTDIR\${TARNWICK_TOOL_64}"
  ${Else}
    Delete "$INSTDIR\${TARNWICK_TOOL_32}"
  ${EndIf}
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\copyright.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
