#!/usr/bin/env bash
# Cross-builds the 64-bit Windows plug-in with MinGW-w64 in build-windows/: the VST3 bundle
# "Vivivur Dezidori.vst3", vivivur-render.exe and the Windows test programs, and prepares a Wine
# prefix there to run them. Given a Linux build (VIVIVUR_LINUX_BUILD_DIR), whose presets and icon
# they carry, also the installer and the zip. Works on a fresh Debian 12 machine as root: installs what is missing,
# builds the static image libraries JUCE needs from Debian's own source packages (once; they are
# kept in the build tree), configures and builds. What did not change is not built again.
#
# WINDOWS_BUILD_DIR sets the build tree; VIVIVUR_LINUX_BUILD_DIR names the Linux build tree (build/
# unless set) whose snapshot tool draws the bundle's pictures and whose programs the Windows checks
# compare against.
source "$(dirname "$0")/common.sh"

WINDOWS_BUILD_DIR="${WINDOWS_BUILD_DIR:-$REPO_DIR/build-windows}"
TOOLCHAIN_FILE="$REPO_DIR/cmake/mingw-w64-x86_64.cmake"
MINGW_LIBS_DIR="$WINDOWS_BUILD_DIR/mingw-libs"
MINGW_PREFIX="$MINGW_LIBS_DIR/prefix"
WINE_PREFIX="$WINDOWS_BUILD_DIR/wine"

WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev
    googletest dpkg-dev wine64 nsis
)

#-----------------------------------------------------------------------------------------------
# Debian's source packages, fetched through a private apt state in the build tree, from the same
# archive the machine installs its packages from.

APT_DIR="$MINGW_LIBS_DIR/apt"
APT_OPTIONS=(-o "Dir::Etc::SourceList=$APT_DIR/sources.list" -o "Dir::Etc::SourceParts=$APT_DIR/sources.list.d"
             -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
             -o "APT::Sandbox::User=root")

# Writes deb-src entries for every Debian archive entry among the machine's apt sources.
write_source_list() {
    mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial"
    : > "$APT_DIR/sources.list"
    : > "$APT_DIR/sources.list.d/debian-src.sources"
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -nE 's/^[[:space:]]*deb[[:space:]]+(.*\/debian.*)$/deb-src \1/p' "$file" >> "$APT_DIR/sources.list"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        # One stanza per paragraph; keep those of Debian's archive and ask them for sources too.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /debian-archive-keyring|\/debian/ && /(^|\n)Types:[^\n]*deb/ {
                 sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
             }' "$file" >> "$APT_DIR/sources.list.d/debian-src.sources"
    done
    if [ ! -s "$APT_DIR/sources.list" ] && [ ! -s "$APT_DIR/sources.list.d/debian-src.sources" ]; then
        echo "build-windows: found no Debian archive among the apt sources in /etc/apt" >&2
        exit 1
    fi
}

# Unpacks a Debian source package into the current directory. The newest version can be missing
# from a mirror while an older one is still there, so every listed version is tried, newest first.
fetch_debian_source() {
    local package=$1 version
    local versions
    versions=$(apt-cache "${APT_OPTIONS[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -Vru)
    if [ -z "$versions" ]; then
        echo "build-windows: the Debian archive lists no source package $package" >&2
        exit 1
    fi
    for version in $versions; do
        if apt-get "${APT_OPTIONS[@]}" source -qq "$package=$version" >/dev/null 2>&1; then
            echo "$package=$version"
            return 0
        fi
        echo "    $package $version could not be fetched, trying an older version" >&2
    done
    echo "build-windows: no version of the source package $package could be fetched" >&2
    exit 1
}

#-----------------------------------------------------------------------------------------------
# Static MinGW builds of libjpeg and libpng, which Debian's JUCE takes from the system instead of
# its own copies and which Debian does not ship for MinGW. zlib comes from libz-mingw-w64-dev.

build_image_libraries() {
    # The cache is good while the recipe (the functions here) and the toolchain are the same.
    local recipe
    recipe=$( (declare -f write_source_list fetch_debian_source build_image_libraries; cat "$TOOLCHAIN_FILE") \
              | sha256sum | cut -c1-16)
    if [ -f "$MINGW_PREFIX/built-from" ] && grep -qx "recipe $recipe" "$MINGW_PREFIX/built-from"; then
        echo "    cached: $(grep -v '^recipe' "$MINGW_PREFIX/built-from" | tr '\n' ' ')"
        return
    fi

    rm -rf "$MINGW_LIBS_DIR/src" "$MINGW_LIBS_DIR/build" "$MINGW_PREFIX"
    mkdir -p "$MINGW_LIBS_DIR/src" "$MINGW_LIBS_DIR/build" "$MINGW_PREFIX"

    write_source_list
    apt-get "${APT_OPTIONS[@]}" update -qq
    local jpeg_source png_source
    jpeg_source=$(cd "$MINGW_LIBS_DIR/src" && fetch_debian_source libjpeg-turbo)
    png_source=$(cd "$MINGW_LIBS_DIR/src" && fetch_debian_source libpng1.6)
    echo "    building $jpeg_source and $png_source for MinGW"

    local cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" -DCMAKE_BUILD_TYPE=Release
                 -DCMAKE_INSTALL_PREFIX="$MINGW_PREFIX" -DCMAKE_FIND_ROOT_PATH="$MINGW_PREFIX")
    local jpeg_dir png_dir
    jpeg_dir=$(find "$MINGW_LIBS_DIR/src" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*')
    png_dir=$(find "$MINGW_LIBS_DIR/src" -mindepth 1 -maxdepth 1 -type d -name 'libpng1.6-*')

    # No SIMD: its assembler is one more tool to install, and the plug-in decodes no JPEG images.
    cmake -S "$jpeg_dir" -B "$MINGW_LIBS_DIR/build/jpeg" "${cross[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -Wno-dev >/dev/null
    cmake --build "$MINGW_LIBS_DIR/build/jpeg" -j2 --target install >/dev/null
    # JUCE's JPEG code reads the library's internal header too, and declares `boolean` inside its own
    # namespace, so the typedef must not depend on whether a Windows header already made one.
    cp "$jpeg_dir/jpegint.h" "$MINGW_PREFIX/include/"
    sed -i -z 's/#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/' "$MINGW_PREFIX/include/jconfig.h"
    if grep -q __RPCNDR_H__ "$MINGW_PREFIX/include/jconfig.h"; then
        echo "build-windows: the boolean typedef in libjpeg's jconfig.h has changed shape; adjust this script" >&2
        exit 1
    fi

    local mingw_zlib=(-DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include)
    cmake -S "$png_dir" -B "$MINGW_LIBS_DIR/build/png" "${cross[@]}" "${mingw_zlib[@]}" -DPNG_SHARED=OFF \
        -DPNG_STATIC=ON -DPNG_TESTS=OFF -Wno-dev >/dev/null
    cmake --build "$MINGW_LIBS_DIR/build/png" -j2 --target install >/dev/null

    printf '%s\n' "$jpeg_source" "$png_source" "recipe $recipe" > "$MINGW_PREFIX/built-from"
}

#-----------------------------------------------------------------------------------------------

step "installing what is missing"
install_packages "${DEBIAN_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

step "static MinGW image libraries in $MINGW_LIBS_DIR"
build_image_libraries

# The bundle's snapshots are drawn on this machine by the Linux build's tool, from the same editor,
# and the installer takes the Linux build's presets and icon.
linux_build="${VIVIVUR_LINUX_BUILD_DIR:-$BUILD_DIR}"
step "what the Windows build takes from the Linux build in $linux_build"
BUILD_DIR="$linux_build" configure_and_build --target vivivur-snapshots VivivurDezidori_Presets VivivurDezidori_PackageFiles >/dev/null

step "building the Windows plug-in in $WINDOWS_BUILD_DIR"
use_compiler_cache
juce_config=$(dpkg -L juce-modules-source | grep -m1 '/JUCEConfig.cmake$')
cmake -S "$REPO_DIR" -B "$WINDOWS_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" -DCMAKE_FIND_ROOT_PATH="$MINGW_PREFIX" \
    -DJUCE_DIR="$(dirname "$juce_config")" -DVIVIVUR_BUILD_BENCHMARKS=OFF -DVIVIVUR_LINUX_BUILD_DIR="$linux_build" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$WINDOWS_BUILD_DIR" -j2 "$@"

step "Wine prefix in $WINE_PREFIX"
[ -f "$WINE_PREFIX/system.reg" ] || bash "$REPO_DIR/scripts/wine-run.sh" --create "$WINE_PREFIX"

step ""
echo "==> Windows plug-in: $WINDOWS_BUILD_DIR/VivivurDezidori_artefacts/Release/VST3/Vivivur Dezidori.vst3"
