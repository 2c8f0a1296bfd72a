#!/usr/bin/env bash
# Makes every release artefact and writes them into dist/, with their SHA-256 sums:
#   the Windows installer VivivurDezidori-<version>-win64-setup.exe and the zip to install by hand,
#   the Debian packages vivivur-dezidori_<version>_amd64.deb and _arm64.deb (64-bit ARM), and a
#   tarball of the same tree for each.
# Builds what is missing first (the Linux build in build/, the Windows one in build-windows/, the
# ARM one in build-arm64/), on a fresh Debian 12 machine as root too. Running it again replaces
# dist/ whole.
source "$(dirname "$0")/common.sh"

case "${1:-}" in
    "") ;;
    -h | --help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "usage: bash scripts/release.sh" >&2; exit 2 ;;
esac

DIST_DIR="$REPO_DIR/dist"
WINDOWS_BUILD_DIR="${WINDOWS_BUILD_DIR:-$REPO_DIR/build-windows}"
ARM64_BUILD_DIR="${ARM64_BUILD_DIR:-$REPO_DIR/build-arm64}"
started=$SECONDS

install_packages
# Every artefact is dated by the release's commit (SOURCE_DATE_EPOCH, from scripts/common.sh).
configure_and_build --target VivivurDezidori_PackageFiles
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
[ -n "$version" ] || { echo "release: no project version in $BUILD_DIR/CMakeCache.txt" >&2; exit 1; }

echo "==> the Debian package and the tarball"
rm -rf "$BUILD_DIR/packages"
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR/packages" >/dev/null

echo "==> the 64-bit ARM Debian package and tarball"
ARM64_BUILD_DIR="$ARM64_BUILD_DIR" VIVIVUR_LINUX_BUILD_DIR="$BUILD_DIR" \
    bash "$REPO_DIR/scripts/build-arm64.sh" --target VivivurDezidori_PackageFiles
rm -rf "$ARM64_BUILD_DIR/packages"
cpack --config "$ARM64_BUILD_DIR/CPackConfig.cmake" -B "$ARM64_BUILD_DIR/packages" >/dev/null

echo "==> the Windows installer and zip"
WINDOWS_BUILD_DIR="$WINDOWS_BUILD_DIR" VIVIVUR_LINUX_BUILD_DIR="$BUILD_DIR" \
    bash "$REPO_DIR/scripts/build-windows.sh" --target VivivurDezidori_Installer VivivurDezidori_Zip

artefacts=(
    "$WINDOWS_BUILD_DIR/VivivurDezidori-$version-win64-setup.exe"
    "$WINDOWS_BUILD_DIR/VivivurDezidori-$version-win64.zip"
    "$BUILD_DIR/packages/vivivur-dezidori_${version}_amd64.deb"
    "$BUILD_DIR/packages/vivivur-dezidori-$version-linux-x86_64.tar.gz"
    "$ARM64_BUILD_DIR/packages/vivivur-dezidori_${version}_arm64.deb"
    "$ARM64_BUILD_DIR/packages/vivivur-dezidori-$version-linux-aarch64.tar.gz"
)
for artefact in "${artefacts[@]}"; do
    [ -f "$artefact" ] || { echo "release: the build made no $artefact" >&2; exit 1; }
done

rm -rf "$DIST_DIR"
mkdir -p "$DIST_DIR"
cp "${artefacts[@]}" "$DIST_DIR/"
(cd "$DIST_DIR" && LC_ALL=C sha256sum -- * > SHA256SUMS && sha256sum --quiet -c SHA256SUMS)

echo "==> Vivivur Dezidori $version in $DIST_DIR ($((SECONDS - started)) s):"
(cd "$DIST_DIR" && ls -l --time-style=+ -- * | awk '{ printf "    %10d  %s\n", $5, $NF }')
