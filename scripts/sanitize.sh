#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/ and runs
# the test suite there. Slower than scripts/test.sh (JUCE compiles again with the sanitizers), so it
# is run by hand before releases rather than on every push.
BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build-sanitize}"
source "$(dirname "$0")/common.sh"

install_packages

flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
echo "==> building with sanitizers in $BUILD_DIR"
configure -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIVIVUR_BUILD_BENCHMARKS=OFF \
    "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_MODULE_LINKER_FLAGS=$flags" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$flags"
# Making the LV2 bundle runs JUCE's helper, which loads the plug-in to describe it; an instrumented
# plug-in needs the address sanitizer's runtime loaded first in that program, so that one target is
# built with the runtime preloaded.
cmake --build "$BUILD_DIR" -j2 --target VivivurDezidori
LD_PRELOAD="$(c++ -print-file-name=libasan.so)" ASAN_OPTIONS=detect_leaks=0 cmake --build "$BUILD_DIR" -j2 --target VivivurDezidori_LV2
cmake --build "$BUILD_DIR" -j2

# The allocation test replaces the system allocator itself, which the address sanitizer also does.
echo "==> running the tests under the sanitizers"
cd "$BUILD_DIR"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$REPO_DIR/scripts/ubsan-suppressions.txt" \
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -E allocation_tests
