#!/usr/bin/env bash
# Builds everything with ThreadSanitizer in build-tsan/ and runs the tests in which a host works on
# the plug-in from several threads at once (the stress test, the hosted editor, MIDI from several
# inputs) under it. Any report of a data race fails the run. CI runs this after the test command
# (.ci/run).
BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build-tsan}"
source "$(dirname "$0")/common.sh"

started=$SECONDS
install_packages

echo "==> building with ThreadSanitizer in $BUILD_DIR"
configure -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIVIVUR_BUILD_BENCHMARKS=OFF -DVIVIVUR_THREAD_SANITIZER=ON
cmake --build "$BUILD_DIR" -j2 --target stress_tests host_editor_tests midi_foot_control_tests
echo "    (ThreadSanitizer build took $((SECONDS - started)) s)"

echo "==> running the threaded tests under ThreadSanitizer"
tests_started=$SECONDS
cd "$BUILD_DIR"
status=0
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -R '^(stress_tests|host_editor_tests|midi_foot_control_tests)$' || status=$?
echo "    (ThreadSanitizer tests took $((SECONDS - tests_started)) s; all of scripts/tsan.sh $((SECONDS - started)) s)"
exit $status
