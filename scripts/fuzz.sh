#!/usr/bin/env bash
# Builds the state fuzzer with Clang 14 (libFuzzer, AddressSanitizer, UBSan) in build-fuzz/ and runs it
# from the committed seeds in tests/fuzz/corpus for a million inputs (FUZZ_RUNS=N for another count).
# A crash, a leak, a sanitizer report or a broken check stops the run and leaves the input that
# caused it in build-fuzz/ as crash-*, leak-* or slow-unit-*.
BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build-fuzz}"
source "$(dirname "$0")/common.sh"

DEBIAN_PACKAGES+=(clang-14 libclang-rt-14-dev)
install_packages

echo "==> building the state fuzzer in $BUILD_DIR"
configure -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVIVIVUR_FUZZER=ON -DVIVIVUR_BUILD_TESTS=OFF -DVIVIVUR_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD_DIR" -j2 --target vivivur-state-fuzzer

# New inputs the fuzzer finds go to a corpus of its own in the build tree; the seeds stay as committed.
runs="${FUZZ_RUNS:-1000000}"
mkdir -p "$BUILD_DIR/fuzz-corpus"
echo "==> fuzzing the saved state with $runs inputs"
cd "$BUILD_DIR"
ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
    "$BUILD_DIR/tests/fuzz/vivivur-state-fuzzer" -runs="$runs" -print_final_stats=1 \
    "$BUILD_DIR/fuzz-corpus" "$REPO_DIR/tests/fuzz/corpus"
