#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite under a virtual display.
source "$(dirname "$0")/common.sh"

install_packages
configure_and_build
echo "==> running the tests"
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure
