#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite under a virtual display
# and Steinberg's validator and pluginval on the VST3 (scripts/validate-vst3.sh), then builds the
# Windows plug-in and runs its checks under Wine (scripts/test-windows.sh), then the aarch64 plug-in
# and its checks under qemu-user (scripts/test-arm64.sh). VIVIVUR_SKIP_WINDOWS=1 and
# VIVIVUR_SKIP_ARM64=1 leave either out of a quick local run.
source "$(dirname "$0")/common.sh"

started=$SECONDS
install_packages
configure_and_build
echo "    (Linux set-up and build took $((SECONDS - started)) s)"
echo "==> running the tests"
tests_started=$SECONDS
linux_status=0
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure) || linux_status=$?
echo "    (Linux tests took $((SECONDS - tests_started)) s)"
validators_started=$SECONDS
bash "$REPO_DIR/scripts/validate-vst3.sh" linux "$BUILD_DIR/VivivurDezidori_artefacts/Release/VST3/Vivivur Dezidori.vst3" \
    "$BUILD_DIR/validator-logs" || linux_status=1
echo "    (Linux validators took $((SECONDS - validators_started)) s)"

# The Windows and aarch64 checks run even when an earlier part failed, so one run shows every failure.
# other_part NAME SKIP_VARIABLE SCRIPT: runs the script unless the variable is 1; false when it failed.
other_part() {
    local name=$1 skip=$2 script=$3 part_started=$SECONDS status=0
    if [ "${!skip:-0}" = 1 ]; then
        echo "==> $name build and checks skipped ($skip=1)"
        return 0
    fi
    bash "$REPO_DIR/scripts/$script" || status=$?
    echo "    ($name part took $((SECONDS - part_started)) s)"
    return $status
}
windows_status=0
other_part Windows VIVIVUR_SKIP_WINDOWS test-windows.sh || windows_status=$?
arm64_status=0
other_part aarch64 VIVIVUR_SKIP_ARM64 test-arm64.sh || arm64_status=$?

echo "    (whole run $((SECONDS - started)) s)"
[ $linux_status -eq 0 ] || echo "==> the Linux test suite or the validators failed (see above)" >&2
[ $windows_status -eq 0 ] || echo "==> the Windows build or its checks under Wine failed (see above)" >&2
[ $arm64_status -eq 0 ] || echo "==> the aarch64 build or its checks under qemu failed (see above)" >&2
[ $linux_status -eq 0 ] && [ $windows_status -eq 0 ] && [ $arm64_status -eq 0 ]
