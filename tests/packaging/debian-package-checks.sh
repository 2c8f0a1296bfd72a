#!/usr/bin/env bash
# The Debian package and the tarball, made from this build by CPack, as a musician gets them:
# unpacked into a throwaway root, the layout is the one Linux hosts and desktops expect, Debian's
# own checkers (lintian, desktop-file-validate) accept it, its dependencies are worked out from the
# libraries the programs need, and the plug-in and programs work from where the package puts them.
# A cross build's package is checked the same way, its programs run by the EMULATOR command.
#
#   debian-package-checks.sh BUILD_DIR VERSION HOST_TESTS LV2_URI DEBIAN_ARCH PROCESSOR PRESETS_DIR [EMULATOR...]
source "$(dirname "$0")/check-helpers.sh"

[ $# -ge 7 ] || give_up "usage: $0 BUILD_DIR VERSION HOST_TESTS LV2_URI DEBIAN_ARCH PROCESSOR PRESETS_DIR [EMULATOR...]"
build=$1 version=$2 host_tests=$3 lv2_uri=$4 architecture=$5 processor=$6 presets_made=$7
shift 7
emulator=("$@")
work="$build/tests/debian-package"
rm -rf "$work"
mkdir -p "$work"

echo "==> making the Debian package and the tarball with CPack"
started=$SECONDS
cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 \
    || give_up "cpack could not make the packages: $(tail -5 "$work/cpack.log")"
echo "    took $((SECONDS - started)) s"
deb="$work/packages/vivivur-dezidori_${version}_${architecture}.deb"
tarball="$work/packages/vivivur-dezidori-${version}-linux-${processor}.tar.gz"
[ -f "$deb" ] || give_up "no $(basename "$deb"); CPack made: $(ls "$work/packages")"
[ -f "$tarball" ] || give_up "no $(basename "$tarball"); CPack made: $(ls "$work/packages")"

root="$work/root"
dpkg-deb -x "$deb" "$root" || give_up "dpkg-deb cannot unpack $deb"

# --- The layout --------------------------------------------------------------------------------
vst3="usr/lib/vst3/Vivivur Dezidori.vst3"
lv2="usr/lib/lv2/Vivivur Dezidori.lv2"
presets="usr/share/vst3/presets/Dedavazu Audio/Vivivur Dezidori"
icon_sizes="16 22 24 32 48 64 128 256"

expected=$(
    echo usr/bin/vivivur-dezidori
    echo usr/bin/vivivur-render
    files_below "$build/VivivurDezidori_artefacts/Release/VST3/Vivivur Dezidori.vst3" | sed "s|^|$vst3/|"
    files_below "$build/VivivurDezidori_artefacts/Release/LV2/Vivivur Dezidori.lv2" | sed "s|^|$lv2/|"
    preset_names "$presets_made" | sed "s|^|$presets/|"
    echo usr/share/applications/vivivur-dezidori.desktop
    for size in $icon_sizes; do echo "usr/share/icons/hicolor/${size}x${size}/apps/vivivur-dezidori.png"; done
    echo usr/share/man/man1/vivivur-dezidori.1.gz
    echo usr/share/man/man1/vivivur-render.1.gz
    echo usr/share/doc/vivivur-dezidori/changelog.gz
    echo usr/share/doc/vivivur-dezidori/copyright
)
expect_same "the package holds exactly the bundles, programs, presets, desktop entry, icons, manual pages and documents" \
    "$(LC_ALL=C sort <<<"$expected")" "$(files_below "$root")"

check "the build made the factory presets ($presets_made)" test -n "$(preset_names "$presets_made")"
check "the presets in the package are the ones the build made, byte for byte" \
    same_tree "$presets_made" "$root/$presets"

for program in "$root/usr/bin/vivivur-dezidori" "$root/usr/bin/vivivur-render" \
               "$root/$vst3/Contents/${processor}-linux/Vivivur Dezidori.so" "$root/$lv2/"*.so; do
    check "${program#"$root/"} is executable" test -x "$program"
    check "${program#"$root/"} is stripped, as Debian's binaries are" \
        sh -c 'file -b "$1" | grep -q ", stripped"' sh "$program"
done

for size in $icon_sizes; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/vivivur-dezidori.png"
    check "the ${size}x${size} icon is a ${size} x ${size} picture with transparency" \
        sh -c 'file -b "$1" | grep -q "PNG image data, $2 x $2, 8-bit/color RGBA"' sh "$icon" "$size"
done

# --- Debian's own checkers ---------------------------------------------------------------------
desktop="$root/usr/share/applications/vivivur-dezidori.desktop"
check "desktop-file-validate accepts the desktop entry: $(desktop-file-validate "$desktop" 2>&1 | tr '\n' ' ')" \
    desktop-file-validate "$desktop"
check "the desktop entry starts the standalone pedal the package installs" \
    sh -c 'grep -qx "Exec=vivivur-dezidori" "$1" && test -x "$2/usr/bin/vivivur-dezidori"' sh "$desktop" "$root"
check "the desktop entry names the icon the package installs" grep -qx "Icon=vivivur-dezidori" "$desktop"

echo "==> lintian"
started=$SECONDS
lintian_status=0
lintian --tag-display-limit 0 --display-info "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
echo "    took $((SECONDS - started)) s; what it reports above information level:"
grep -E '^[EWX]:' "$work/lintian.txt" | sed 's/^/    /' || echo "    nothing"
# lintian's status is 1 for errors and 2 when it could not check at all.
check "lintian checks the package and reports no errors (status $lintian_status; $work/lintian.txt)" \
    test "$lintian_status" -eq 0

# --- The control fields ------------------------------------------------------------------------
info=$(dpkg-deb -I "$deb")
echo "$info" | grep -E '^ (Package|Version|Depends):' | sed 's/^ /    /'
expect_same "the package's version is the project's" "$version" "$(dpkg-deb -f "$deb" Version)"
expect_same "the package's architecture is the build's" "$architecture" "$(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)

# dpkg-shlibdeps' work: every library a program or plug-in in the package needs comes from a
# package the Depends field names.
depends_on_one_of() {
    local owner
    for owner in "$@"; do
        tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qx "$owner" && return 0
    done
    return 1
}
mapfile -t elf_files < <(find "$root" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF"' sh {} \; -print)
check "the package holds the four programs and plug-in libraries" test "${#elf_files[@]}" -eq 4
for soname in $(for f in "${elf_files[@]}"; do objdump -p "$f" | awk '$1 == "NEEDED" { print $2 }'; done | sort -u); do
    mapfile -t owners < <(dpkg -S "*/$soname" 2>/dev/null | sed 's/: .*//' | tr ',' '\n' | sed 's/^ *//' \
                          | grep -E "^[^:]*(:$architecture)?\$" | sed 's/:.*//' | sort -u)
    check "Depends names the package of $soname (${owners[*]:-no installed package has it})" \
        depends_on_one_of "${owners[@]}"
done

# --- The manual pages --------------------------------------------------------------------------
for page in vivivur-dezidori vivivur-render; do
    text=$(MANWIDTH=100 man -l "$root/usr/share/man/man1/$page.1.gz" 2>"$work/man-$page.err")
    check "man shows the manual page of $page without complaint: $(cat "$work/man-$page.err")" test ! -s "$work/man-$page.err"
    check "the manual page of $page names the release" grep -qF "Vivivur Dezidori $version" <<<"$text"
done
# Every option the render tool knows is in its manual page.
help=$("${emulator[@]}" "$root/usr/bin/vivivur-render" --help)
check "the packaged vivivur-render runs and explains itself" test -n "$help"
render_page=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/vivivur-render.1.gz" 2>/dev/null)
for option in $(echo "$help" | grep -oE -- '--[a-z]+' | sort -u); do
    check "the manual page of vivivur-render explains $option" grep -qe "$option" <<<"$render_page"
done

# --- The plug-ins from where the package puts them ---------------------------------------------
echo "==> the packaged VST3 bundle in the host tests, and the LV2 bundle through lilv"
VIVIVUR_VST3_BUNDLE="$root/$vst3" "${emulator[@]}" "$host_tests" --gtest_filter='HostedPlugin.*' >"$work/host-tests.txt" 2>&1
check "the host tests pass on the packaged VST3 bundle (see $work/host-tests.txt)" \
    grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$work/host-tests.txt"
check "no host test failed on the packaged VST3 bundle" sh -c '! grep -q "^\[  FAILED  \]" "$1"' sh "$work/host-tests.txt"
check "lilv finds the plug-in in the packaged LV2 bundle" \
    sh -c 'LV2_PATH="$1" lv2info "$2" | grep -q "Vivivur Dezidori"' sh "$root/usr/lib/lv2" "$lv2_uri"

# --- The tarball -------------------------------------------------------------------------------
top="vivivur-dezidori-${version}-linux-${processor}"
tar_files=$(tar -tzf "$tarball" | grep -v '/$' | LC_ALL=C sort)
expect_same "the tarball holds the package's /usr tree under $top/" \
    "$(files_below "$root/usr" | sed "s|^|$top/|")" "$tar_files"

finish
