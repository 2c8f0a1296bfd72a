#!/usr/bin/env bash
# Cross-builds the pedal for 64-bit ARM Linux (aarch64: Raspberry Pi OS, Zynthian and other Debian 12
# arm64 systems) in build-arm64/, from the same sources: the VST3 bundle (its library in
# Contents/aarch64-linux), the LV2 bundle, the standalone vivivur-dezidori, vivivur-render and the
# aarch64 test programs. Works on a fresh Debian 12 machine as root: adds the arm64 architecture to
# dpkg and installs Debian's cross compiler, the arm64 libraries (multiarch) and qemu-user to run
# what it builds. What did not change is not built again.
#
# ARM64_BUILD_DIR sets the build tree; VIVIVUR_LINUX_BUILD_DIR names the x86-64 Linux build tree
# (build/ unless set), whose tools draw the bundle's snapshots and write the presets and the LV2
# description, whose presets and icons the package takes, and whose programs the aarch64 checks
# compare against.
source "$(dirname "$0")/common.sh"

ARM64_BUILD_DIR="${ARM64_BUILD_DIR:-$REPO_DIR/build-arm64}"
TOOLCHAIN_FILE="$REPO_DIR/cmake/aarch64-linux-gnu.cmake"

ARM64_PACKAGES=(crossbuild-essential-arm64 qemu-user-static binutils-aarch64-linux-gnu)
# Debian's arm64 libraries beside the machine's own, and the runtime the programs need under qemu.
ARM64_LIBRARIES=("${LIBRARY_PACKAGES[@]/%/:arm64}" libc6:arm64 libstdc++6:arm64 libgcc-s1:arm64)

step "installing what is missing (arm64 architecture, cross compiler, arm64 libraries, qemu-user)"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "    adding the arm64 architecture to dpkg"
    dpkg --add-architecture arm64
fi
install_status=0
(install_packages "${DEBIAN_PACKAGES[@]}" "${ARM64_PACKAGES[@]}" "${ARM64_LIBRARIES[@]}") || install_status=$?
if [ $install_status -ne 0 ]; then
    echo "build-arm64: could not install the cross compiler, Debian's arm64 libraries or qemu-user-static" \
         "(apt-get said why above); the aarch64 build needs them all" >&2
    exit 1
fi
qemu=$(command -v qemu-aarch64-static || true)
if [ -z "$qemu" ] || ! "$qemu" -version >/dev/null 2>&1; then
    echo "build-arm64: qemu-aarch64-static is missing or does not run; it runs the aarch64 programs here" >&2
    exit 1
fi

# The snapshots, the presets, the LV2 description and the icons are made on this machine by the
# x86-64 build's tools.
linux_build="${VIVIVUR_LINUX_BUILD_DIR:-$BUILD_DIR}"
step "what the aarch64 build takes from the x86-64 build in $linux_build"
BUILD_DIR="$linux_build" configure_and_build --target vivivur-snapshots vivivur-presets vivivur-lv2-description VivivurDezidori_Presets \
    VivivurDezidori_PackageFiles >/dev/null

# Debian's JUCE is one package for every architecture: its CMake files and its build tool (juceaide)
# are the build machine's, its modules are sources.
step "building for aarch64 in $ARM64_BUILD_DIR"
use_compiler_cache
juce_config=$(dpkg -L juce-modules-source | grep -m1 '/JUCEConfig.cmake$')
cmake -S "$REPO_DIR" -B "$ARM64_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" -DJUCE_DIR="$(dirname "$juce_config")" -DVIVIVUR_BUILD_BENCHMARKS=OFF \
    -DVIVIVUR_LINUX_BUILD_DIR="$linux_build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$ARM64_BUILD_DIR" -j2 "$@"

step ""
artefacts="$ARM64_BUILD_DIR/VivivurDezidori_artefacts/Release"
echo "==> aarch64 plug-ins: $artefacts/VST3/Vivivur Dezidori.vst3 and $artefacts/LV2/Vivivur Dezidori.lv2"
