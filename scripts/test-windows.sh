#!/usr/bin/env bash
# Builds the Windows plug-in and its installer (scripts/build-windows.sh) and runs its checks under
# Wine: the module file, the host tests, the standalone pedal, the installer, Steinberg's validator and pluginval
# (scripts/validate-vst3.sh), and the comparisons with the Linux build in
# build/ (a state saved on either system restoring on the other, the same sound from both render
# tools). Builds the Linux programs those comparisons need, and the presets and icon the installer
# carries, first. Works on a fresh Debian 12 machine as root.
source "$(dirname "$0")/common.sh"

WINDOWS_BUILD_DIR="${WINDOWS_BUILD_DIR:-$REPO_DIR/build-windows}"
started=$SECONDS

install_packages
configure_and_build --target VivivurDezidori_VST3 VivivurDezidori_Presets VivivurDezidori_PackageFiles vivivur-render \
    vivivur-snapshots host_tests render_parity_tests standalone_tests
echo "    (Linux programs ready after $((SECONDS - started)) s)"

WINDOWS_BUILD_DIR="$WINDOWS_BUILD_DIR" VIVIVUR_LINUX_BUILD_DIR="$BUILD_DIR" bash "$REPO_DIR/scripts/build-windows.sh"

echo "==> running the Windows checks under Wine"
checks_started=$SECONDS
cd "$WINDOWS_BUILD_DIR"
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure || status=$?
validators_started=$SECONDS
bash "$REPO_DIR/scripts/validate-vst3.sh" windows "$WINDOWS_BUILD_DIR/wine" \
    "$WINDOWS_BUILD_DIR/VivivurDezidori_artefacts/Release/VST3/Vivivur Dezidori.vst3" "$WINDOWS_BUILD_DIR/validator-logs" || status=1
echo "    (Windows validators took $((SECONDS - validators_started)) s)"
echo "    (Windows checks took $((SECONDS - checks_started)) s; all of scripts/test-windows.sh $((SECONDS - started)) s)"
exit $status
