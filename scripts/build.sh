#!/usr/bin/env bash
# Installs what is missing and builds the plug-in, the tools, the tests and the benchmarks.
source "$(dirname "$0")/common.sh"

install_packages
configure_and_build
echo "==> plug-in: $BUILD_DIR/VivivurDezidori_artefacts/Release/VST3/Vivivur Dezidori.vst3"
