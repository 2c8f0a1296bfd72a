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
# libFuzzer reports every input that widens its coverage: those lines go to fuzz.log only.
"$BUILD_DIR/tests/fuzz/vivivur-state-fuzzer" "${limit[@]}" -print_final_stats=1 \
    -artifact_prefix="$REPO_DIR/tests/fuzz/corpus/found-" \
    "$BUILD_DIR/fuzz-corpus" "$REPO_DIR/tests/fuzz/corpus" > "$BUILD_DIR/fuzz.log" 2>&1 || status=$?
echo "    (fuzzing took $((SECONDS - fuzz_started)) s; the whole output is in $BUILD_DIR/fuzz.log)"
if [ $status -eq 0 ]; then
    grep -E '^(Done|stat::)' "$BUILD_DIR/fuzz.log" | sed 's/^/    /'
else
    # The report: everything from the sanitizer's or the check's first word to the end.
    grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED|RELOAD)' "$BUILD_DIR/fuzz.log" | tail -80 >&2
    echo "==> the fuzzer found a fault; the input that caused it is kept for committing:" >&2
    ls "$REPO_DIR"/tests/fuzz/corpus/found-* >&2 2>/dev/null || true
fi
exit $status
