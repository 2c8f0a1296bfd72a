#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite under a virtual display,
# then builds the Windows plug-in and runs its checks under Wine (scripts/test-windows.sh; set
# VIVIVUR_SKIP_WINDOWS=1 to leave them out of a quick local run).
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

if [ "${VIVIVUR_SKIP_WINDOWS:-0}" = 1 ]; then
    echo "==> Windows build and checks skipped (VIVIVUR_SKIP_WINDOWS=1)"
    exit $linux_status
fi

# The Windows checks run even when a Linux test failed, so one run shows every failure.
windows_status=0
bash "$REPO_DIR/scripts/test-windows.sh" || windows_status=$?

echo "    (whole run $((SECONDS - started)) s)"
[ $linux_status -eq 0 ] || echo "==> the Linux test suite failed (see above)" >&2
[ $windows_status -eq 0 ] || echo "==> the Windows build or its checks under Wine failed (see above)" >&2
[ $linux_status -eq 0 ] && [ $windows_status -eq 0 ]
