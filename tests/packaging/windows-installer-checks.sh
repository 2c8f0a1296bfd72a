#!/usr/bin/env bash
# The Windows installer as a musician runs it, under Wine in a new prefix of its own: run silently
# (/S) it puts the bundle into the 64-bit Common Files\VST3 folder and the factory presets into
# ProgramData\VST3 Presets and registers its uninstaller; the installed module plays in the host
# tests from there; installed over an older version it leaves one, current copy; its uninstaller
# removes all it installed, and none of the musician's own presets in Documents. The standalone
# pedal goes into Program Files with a Start menu entry, and goes with the uninstaller. Also the zip
# for those who install by hand: the same bundle, presets and standalone, and how to install them.
#
#   windows-installer-checks.sh INSTALLER ZIP MAKE_INSTALLER BUNDLE PRESETS_DIR STANDALONE VERSION HOST_TESTS WORK_DIR
source "$(dirname "$0")/check-helpers.sh"

[ $# -eq 9 ] || give_up "usage: $0 INSTALLER ZIP MAKE_INSTALLER BUNDLE PRESETS_DIR STANDALONE VERSION HOST_TESTS WORK_DIR"
installer=$1 zip=$2 make_installer=$3 bundle=$4 presets=$5 standalone=$6 version=$7 host_tests=$8 work=$9
wine_run="$(cd "$(dirname "$0")/../.." && pwd)/scripts/wine-run.sh"
[ -f "$installer" ] || give_up "no installer at $installer (the Windows build makes it)"

rm -rf "$work"
mkdir -p "$work/home"
prefix="$work/wine"
# Wine links the Windows user's folders to the Unix home; a home of its own keeps the musician's
# presets this check makes away from the real one.
export HOME="$work/home"

wine() { "$wine_run" "$prefix" "$@"; }
# Waits for every program in the prefix to end: an uninstaller copies itself away and runs on.
wine_settles() { WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -w; }
unix_path() { wine winepath -u "$1" | tr -d '\r'; }

# --- The installer file ------------------------------------------------------------------------
check "the installer asks for administrator rights, which Common Files and ProgramData need" \
    grep -aq 'level="requireAdministrator"' "$installer"
# A text of the version resource: after its UTF-16 key, aligned to four bytes, up to its end.
version_text() {
    python3 - "$1" "$2" <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read()
key = (sys.argv[2] + "\0").encode("utf-16-le")
start = data.find(key)
if start >= 0:
    start = (start + len(key) + 3) // 4 * 4
    print(data[start:data.find(b"\0\0", start) + 1].decode("utf-16-le").rstrip("\0"))
PYTHON
}
expect_same "the installer's version resource names the release" "$version" "$(version_text "$installer" ProductVersion)"
expect_same "the installer's version resource names the maker" "Dedavazu Audio" "$(version_text "$installer" CompanyName)"

# --- The zip -----------------------------------------------------------------------------------
top="VivivurDezidori-$version-win64"
mkdir -p "$work/zip"
check "the zip unpacks" python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/zip"
expect_same "the zip holds the bundle, the presets in the folders they go to, the standalone pedal, INSTALL.txt and LICENSE.txt" \
    "$( (echo INSTALL.txt; echo LICENSE.txt; echo "Vivivur Dezidori.exe"
         files_below "$bundle" | sed 's|^|Vivivur Dezidori.vst3/|'
         preset_names "$presets" | sed 's|^|VST3 Presets/Dedavazu Audio/Vivivur Dezidori/|') | LC_ALL=C sort)" \
    "$(files_below "$work/zip/$top")"
check "the zip's bundle is the build's, byte for byte" same_tree "$bundle" "$work/zip/$top/Vivivur Dezidori.vst3"
check "the zip's standalone pedal is the build's, byte for byte" cmp -s "$standalone" "$work/zip/$top/Vivivur Dezidori.exe"
check "INSTALL.txt names the release and the folders to copy into" \
    sh -c 'grep -q "Vivivur Dezidori $2" "$1" && grep -qF "C:\Program Files\Common Files\VST3" "$1" && grep -qF "C:\ProgramData\VST3 Presets\Dedavazu Audio\Vivivur Dezidori" "$1"' \
    sh "$work/zip/$top/INSTALL.txt" "$version"

echo "==> a new Wine prefix in $prefix"
started=$SECONDS
"$wine_run" --create "$prefix" || give_up "no Wine prefix"
echo "    took $((SECONDS - started)) s"

vst3_folder=$(unix_path 'C:\Program Files\Common Files\VST3')
installed_bundle="$vst3_folder/Vivivur Dezidori.vst3"
windows_bundle='C:\Program Files\Common Files\VST3\Vivivur Dezidori.vst3'
company_presets="$(unix_path 'C:\ProgramData')/VST3 Presets/Dedavazu Audio"
factory_presets="$company_presets/Vivivur Dezidori"
uninstaller='C:\Program Files\Dedavazu Audio\Vivivur Dezidori\Uninstall.exe'
installed_standalone='C:\Program Files\Dedavazu Audio\Vivivur Dezidori\Vivivur Dezidori.exe'
start_menu_entry="$(unix_path 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')/Vivivur Dezidori.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VivivurDezidori'

# The musician's own preset, where hosts save them for one user.
profile=$(wine cmd /c echo %USERPROFILE% | tr -d '\r')
user_presets="$(unix_path "$profile\\Documents")/VST3 Presets/Dedavazu Audio/Vivivur Dezidori"
mkdir -p "$user_presets"
echo "a preset the musician saved" > "$user_presets/My Own Sound.vstpreset"

# One value of the uninstall key, as Windows' reg tool reads it; empty when it has none.
uninstall_value() {
    wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
# How many programs in the uninstall list are this pedal.
uninstall_entries() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' \
        | grep -cE '^ +DisplayName +REG_SZ +Vivivur Dezidori$'
}
run_silently() {
    local started=$SECONDS
    wine "$@" /S
    local status=$?
    wine_settles
    echo "    $(basename "$1") /S took $((SECONDS - started)) s"
    return $status
}

# --- An older version first, to update from ----------------------------------------------------
# Made by the same recipe from a copy of the bundle holding a file the current one lacks, with two
# placeholder presets (not real ones) that the current version no longer has.
echo "==> installing an older version (0.0.1) made for this check"
older_bundle="$work/older/Vivivur Dezidori.vst3"
mkdir -p "$work/older/presets"
cp -r "$bundle" "$older_bundle"
echo "left by the older version" > "$older_bundle/Contents/Resources-0.0.1.txt"
for name in "Retired Sound" "Another Retired Sound"; do
    echo "placeholder preset of the older version these checks make; not a real preset" > "$work/older/presets/$name.vstpreset"
done
"$make_installer" 0.0.1 "$older_bundle" "$work/older/presets" "$work/older/setup-0.0.1.exe" >/dev/null \
    || give_up "could not make the older installer"
run_silently "$work/older/setup-0.0.1.exe" || give_up "the older installer failed"
check "the older version is installed" test -f "$installed_bundle/Contents/Resources-0.0.1.txt"
check "the older version's presets are installed" test -f "$factory_presets/Retired Sound.vstpreset"
expect_same "the uninstall key names the older version" "0.0.1" "$(uninstall_value DisplayVersion)"

# --- The current version over it ---------------------------------------------------------------
echo "==> installing $(basename "$installer") over it"
run_silently "$installer"
check "the installer run with /S succeeds" test $? -eq 0

check "the bundle is in Common Files\\VST3, the same files as the build made, byte for byte" \
    same_tree "$bundle" "$installed_bundle"
expect_same "the VST3 folder holds one copy of the pedal" "Vivivur Dezidori.vst3" "$(ls "$vst3_folder")"
expect_same "ProgramData\\VST3 Presets\\Dedavazu Audio\\Vivivur Dezidori holds the current factory presets, and no retired one" \
    "$(preset_names "$presets")" "$(files_below "$factory_presets")"
check "the Linux build made the factory presets ($presets)" test -n "$(preset_names "$presets")"
check "the installed factory presets are the build's, byte for byte" same_tree "$presets" "$factory_presets"
check "the standalone pedal is in Program Files, the build's program byte for byte" \
    cmp -s "$standalone" "$(unix_path "$installed_standalone")"
check "the Start menu holds the standalone pedal for everyone" test -f "$start_menu_entry"
# A shortcut keeps its target's path in the code page and, in its link info, as Unicode text.
check "the Start menu entry starts the installed standalone pedal" \
    python3 -c 'import sys; data = open(sys.argv[1], "rb").read(); target = sys.argv[2]
sys.exit(0 if target.encode("utf-16-le") in data or target.encode("latin-1") in data else 1)' \
    "$start_menu_entry" "$installed_standalone"

expect_same "the uninstall list holds the pedal once" 1 "$(uninstall_entries)"
expect_same "the uninstall key's display name" "Vivivur Dezidori" "$(uninstall_value DisplayName)"
expect_same "the uninstall key's publisher" "Dedavazu Audio" "$(uninstall_value Publisher)"
expect_same "the uninstall key's version is the release's" "$version" "$(uninstall_value DisplayVersion)"
expect_same "the uninstall key's install location is the bundle" "$windows_bundle" "$(uninstall_value InstallLocation)"
expect_same "the uninstall key's program is the installed uninstaller" "\"$uninstaller\"" "$(uninstall_value UninstallString)"
expect_same "the uninstall key's icon is the uninstaller's" "$uninstaller,0" "$(uninstall_value DisplayIcon)"
check "the uninstaller is where the key says" test -f "$(unix_path "$uninstaller")"
size=$(uninstall_value EstimatedSize)
bundle_kib=$(du -sk "$bundle" | cut -f1)
check "the uninstall key's size ($size) is that of the bundle and presets, about $bundle_kib KiB" \
    test $((size)) -ge $((bundle_kib * 9 / 10)) -a $((size)) -le $((bundle_kib * 2))

# The module plays in a host from its installed place.
echo "==> the host tests on the installed module"
VIVIVUR_VST3_BUNDLE="$windows_bundle" wine "$host_tests" --gtest_filter='HostedPlugin.*' >"$work/host-tests.txt" 2>&1
check "the host tests pass on the installed module (see $work/host-tests.txt)" \
    grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$work/host-tests.txt"
check "no host test failed on the installed module" sh -c '! grep -q "^\[  FAILED  \]" "$1"' sh "$work/host-tests.txt"

# Steinberg's validator on the installed copy too: a second of work, and it sees the module where
# hosts find it (pluginval ran on the build's copy, the same bytes).
wine_settles
VIVIVUR_VALIDATORS_QUICK=1 bash "$(dirname "$wine_run")/validate-vst3.sh" windows "$prefix" "$installed_bundle" "$work/validator-logs"
check "Steinberg's validator passes on the installed module" test $? -eq 0

# --- The uninstaller ---------------------------------------------------------------------------
echo "==> uninstalling"
run_silently "$(unix_path "$uninstaller")"
check "the uninstaller run with /S succeeds" test $? -eq 0
check "the uninstaller removes the bundle" test ! -e "$installed_bundle"
check "the uninstaller removes the Start menu entry" test ! -e "$start_menu_entry"
check "the uninstaller leaves the VST3 folder, which other plug-ins share" test -d "$vst3_folder"
check "the uninstaller removes the factory presets and the maker's presets folder" test ! -e "$company_presets"
check "the uninstaller removes itself and its folder" test ! -e "$(unix_path 'C:\Program Files\Dedavazu Audio')"
check "the uninstaller removes the uninstall key" sh -c '! "$1" "$2" reg query "$3" >/dev/null 2>&1' sh "$wine_run" "$prefix" "$key"
expect_same "the uninstall list no longer holds the pedal" 0 "$(uninstall_entries)"
expect_same "the musician's own preset in Documents stays" "a preset the musician saved" \
    "$(cat "$user_presets/My Own Sound.vstpreset" 2>/dev/null)"

# The host tests above loaded the installed copy, not the build's: with it gone they find nothing.
VIVIVUR_VST3_BUNDLE="$windows_bundle" wine "$host_tests" \
    --gtest_filter='HostedPlugin.DescriptionNamesThePedalItsMakerVersionAndCategory' >"$work/host-tests-after.txt" 2>&1
check "the host tests find no module once it is uninstalled, so they had loaded the installed one" \
    grep -q '^\[  FAILED  \] 1 test' "$work/host-tests-after.txt"

wine_settles
# The prefix (some 700 MB) is kept only to look into after a failure.
finish || exit 1
rm -rf "$prefix"
