; The Windows installer: the VST3 bundle into the 64-bit Common Files\VST3 folder (or another VST3
; folder the musician picks), the factory presets into ProgramData\VST3 Presets, the standalone
; pedal into Program Files with a Start menu entry for everyone, and an uninstaller registered with
; Windows that removes exactly those. The build (packaging/CMakeLists.txt) defines VERSION, PRODUCT,
; COMPANY, FILE_LIST, ICON, LICENSE_FILE, OUTFILE and, for the standalone pedal, STANDALONE.

Unicode true
Target amd64-unicode
ManifestDPIAware true
; Common Files, ProgramData and the machine's uninstall list are written for every user.
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define BUNDLE_NAME "${PRODUCT}.vst3"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VivivurDezidori"
; With the shell folders of all users, $APPDATA is ProgramData: where hosts look for shared presets.
!define PRESETS_FOLDER "$APPDATA\VST3 Presets\${COMPANY}\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$COMMONFILES64\VST3"
BrandingText "${COMPANY}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

; The licence grants rights and asks no agreement: the page informs and moves on.
!define MUI_LICENSEPAGE_TEXT_TOP "${PRODUCT} is free software, under the GNU General Public License."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You may use ${PRODUCT} freely; the licence sets the terms for passing it on or changing it. Click Next to go on."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"

!define MUI_DIRECTORYPAGE_TEXT_TOP "The plug-in goes into the folder of VST3 plug-ins, where every host looks for it. Choose another folder only if your host looks elsewhere. The factory presets go into ProgramData\VST3 Presets, and the standalone pedal into Program Files, with an entry in the Start menu."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST3 plug-in folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${COMPANY}, GNU GPL version 3 or later"

!include "${FILE_LIST}"

Section "${PRODUCT}"
    SetRegView 64
    SetShellVarContext all

    ; An installed version is removed by its own uninstaller first, so that nothing it placed
    ; (a file the new bundle no longer has, a preset that was retired) outlives the update.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "UninstallString"
    StrCpy $0 $0 -1 1  ; the path inside its quotes
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0"
        DetailPrint "Removing the installed version first"
        ${GetParent} "$0" $1
        ExecWait '"$0" /S _?=$1'
        Delete "$0"
    ${EndIf}

    ; A copy put in the same place by hand is replaced whole.
    RMDir /r "$INSTDIR\${BUNDLE_NAME}"
    !insertmacro InstallBundle

    SetOutPath "${PRESETS_FOLDER}"
    !insertmacro InstallFactoryPresets

    SetOutPath "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
!ifdef STANDALONE
    File "/oname=${PRODUCT}.exe" "${STANDALONE}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$OUTDIR\${PRODUCT}.exe" "" "$OUTDIR\${PRODUCT}.exe" 0 \
        SW_SHOWNORMAL "" "The ${PRODUCT} pedal, played live from your audio interface"
!endif
    WriteUninstaller "$OUTDIR\Uninstall.exe"

    SectionGetSize 0 $2
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR\${BUNDLE_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$OUTDIR\Uninstall.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$OUTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$OUTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all

    ; Only the bundle of this name, in the folder it was installed to.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
        ${GetParent} "$0" $1
        RMDir /r "$1\${BUNDLE_NAME}"
    ${EndIf}

    ; The factory presets by name; the folders go only when nothing else is left in them, and the
    ; musician's own presets, in Documents\VST3 Presets, are never looked at.
    !insertmacro RemoveFactoryPresets
    RMDir "${PRESETS_FOLDER}"
    RMDir "$APPDATA\VST3 Presets\${COMPANY}"

    ; The standalone pedal and its Start menu entry; the settings it keeps for each musician (in
    ; their own AppData) stay, as they would for any program.
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\${PRODUCT}.exe"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    ${GetParent} "$INSTDIR" $2
    RMDir "$2"
SectionEnd
