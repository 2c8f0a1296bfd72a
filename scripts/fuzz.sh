#!/usr/bin/env bash
# Builds the state fuzzer in the sanitized build (build-sanitize/: Clang, libFuzzer, AddressSanitizer,
# UBSan; shared with scripts/sanitize.sh) and feeds it saved states grown from the committed seeds in
# tests/fuzz/corpus, for FUZZ_SECONDS seconds (default 180) or FUZZ_RUNS inputs if that is set.
# A crash, a leak, a sanitizer report or a broken check fails the run, and the input that caused it
# is kept in tests/fuzz/corpus as found-*: commit it with the fix, so that the corpus replay in the
# test suite holds the fault away for good. New inputs that only widen the coverage stay in
# build-sanitize/fuzz-corpus.
BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build-sanitize}"
source "$(dirname "$0")/common.sh"

started=$SECONDS
build_sanitized vivivur-state-fuzzer
echo "    (fuzzer build took $((SECONDS - started)) s)"

if [ -n "${FUZZ_RUNS:-}" ]; then
    limit=(-runs="$FUZZ_RUNS")
    echo "==> fuzzing the saved state with $FUZZ_RUNS inputs"
else
    limit=(-max_total_time="${FUZZ_SECONDS:-180}")
    echo "==> fuzzing the saved state for ${FUZZ_SECONDS:-180} s"
fi

mkdir -p "$BUILD_DIR/fuzz-corpus"
export_sanitizer_options
fuzz_started=$SECONDS
status=0
"$BUILD_DIR/tests/fuzz/vivivur-state-fuzzer" "${limit[@]}" -print_final_stats=1 \
    -artifact_prefix="$REPO_DIR/tests/fuzz/corpus/found-" \
    "$BUILD_DIR/fuzz-corpus" "$REPO_DIR/tests/fuzz/corpus" || status=$?
echo "    (fuzzing took $((SECONDS - fuzz_started)) s)"
if [ $status -ne 0 ]; then
    echo "==> the fuzzer found a fault; the input is kept for committing:" >&2
    ls "$REPO_DIR"/tests/fuzz/corpus/found-* >&2 2>/dev/null || true
fi
exit $status
