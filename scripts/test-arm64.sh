#!/usr/bin/env bash
# Builds the aarch64 plug-in (scripts/build-arm64.sh) and runs its checks, each aarch64 program under
# qemu-user: the host tests on the aarch64 VST3 and LV2 bundles, the lanes against the scalar
# definition, the LV2 with no display, the imports and the Turtle of the bundles, the arm64 package,
# and the comparisons with the x86-64 build in build/ (the same sound, a state saved on either
# system restoring on the other, the same LV2 description). Builds the x86-64 programs those
# comparisons need first. Works on a fresh Debian 12 machine as root. Nothing is timed under qemu.
source "$(dirname "$0")/common.sh"

ARM64_BUILD_DIR="${ARM64_BUILD_DIR:-$REPO_DIR/build-arm64}"
started=$SECONDS

install_packages
configure_and_build --target VivivurDezidori_VST3 VivivurDezidori_LV2 VivivurDezidori_Presets VivivurDezidori_PackageFiles \
    vivivur-render vivivur-presets vivivur-lv2-description vivivur-snapshots host_tests render_parity_tests
echo "    (x86-64 programs ready after $((SECONDS - started)) s)"

ARM64_BUILD_DIR="$ARM64_BUILD_DIR" VIVIVUR_LINUX_BUILD_DIR="$BUILD_DIR" bash "$REPO_DIR/scripts/build-arm64.sh"
echo "    (aarch64 build ready after $((SECONDS - started)) s)"

echo "==> running the aarch64 checks (programs under qemu-user)"
checks_started=$SECONDS
cd "$ARM64_BUILD_DIR"
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j2 || status=$?
echo "    (aarch64 checks took $((SECONDS - checks_started)) s; all of scripts/test-arm64.sh $((SECONDS - started)) s)"
exit $status
