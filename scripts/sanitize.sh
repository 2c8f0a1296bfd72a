#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (Clang) in build-sanitize/ and
# runs the test suite there; any sanitizer report or leak fails its test. The same build makes the
# state fuzzer (scripts/fuzz.sh). CI runs this after the test command (.ci/run).
BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build-sanitize}"
source "$(dirname "$0")/common.sh"

started=$SECONDS
build_sanitized
echo "    (sanitized build took $((SECONDS - started)) s)"

# Left out here, and why:
# - allocation_tests replaces the global allocator to count the audio thread's allocations, which
#   the address sanitizer's own allocator must do instead;
# - debian_package checks what CPack makes of the Release build (layout, lintian, desktop file):
#   packing instrumented programs tests none of our code and costs minutes of compression, and the
#   host tests it runs on the packaged bundle run here on the built one.
echo "==> running the tests under the sanitizers"
tests_started=$SECONDS
export_sanitizer_options
cd "$BUILD_DIR"
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -E '^(allocation_tests|debian_package)$' || status=$?
echo "    (sanitized tests took $((SECONDS - tests_started)) s; all of scripts/sanitize.sh $((SECONDS - started)) s)"
exit $status
