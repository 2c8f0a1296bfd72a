#!/usr/bin/env bash
# Runs the two public checks hosts and reviewers judge a VST3 by on one bundle: Steinberg's VST3
# validator (normal, then extensive) and pluginval at strictness 10 with its editor tests.
#   scripts/validate-vst3.sh linux BUNDLE LOG_DIR
#   scripts/validate-vst3.sh windows WINE_PREFIX BUNDLE LOG_DIR   (the Windows builds of both, under Wine)
# VIVIVUR_VALIDATORS names the folder with linux/ and windows/ builds of the tools (by default
# ../shared/tools/validators beside the checkout, where CI has them). Where it is missing the step
# says so in one line and passes, unless VIVIVUR_REQUIRE_VALIDATORS=1 (as in CI), which makes that a
# failure. VIVIVUR_VALIDATORS_QUICK=1 leaves pluginval out (for a second copy of a bundle already
# validated whole: Steinberg's checks take a second or two, pluginval half a minute under Wine).
# Each tool prints its summary line; a failure names the tool and its failing tests, and keeps the
# tool's log in LOG_DIR.
set -uo pipefail

REPO_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage="usage: $0 linux BUNDLE LOG_DIR | $0 windows WINE_PREFIX BUNDLE LOG_DIR"
system=${1:-}
case "$system" in
    linux) [ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }; bundle=$2 logs=$3 ;;
    windows) [ $# -eq 4 ] || { echo "$usage" >&2; exit 2; }; prefix=$(realpath -m "$2") bundle=$3 logs=$4 ;;
    *) echo "$usage" >&2; exit 2 ;;
esac

tools="${VIVIVUR_VALIDATORS:-$REPO_DIR/../shared/tools/validators}"
if [ "$system" = linux ]; then
    steinberg="$tools/linux/vst3-validator" pluginval="$tools/linux/pluginval"
else
    steinberg="$tools/windows/vst3-validator.exe" pluginval="$tools/windows/pluginval.exe"
fi
if [ ! -x "$steinberg" ] || [ ! -x "$pluginval" ]; then
    if [ "${VIVIVUR_REQUIRE_VALIDATORS:-0}" = 1 ]; then
        echo "==> FAILED: the $system validators are required (VIVIVUR_REQUIRE_VALIDATORS=1) but not in $tools/$system" >&2
        exit 1
    fi
    why="not in $tools/$system"
    [ -n "${VIVIVUR_VALIDATORS:-}" ] || why="$why (this checkout has no ../shared/tools beside it)"
    echo "==> validators skipped on the $system bundle: Steinberg's validator and pluginval are $why"
    exit 0
fi
[ -d "$bundle" ] || { echo "==> FAILED: no VST3 bundle at $bundle to validate" >&2; exit 1; }

# pluginval's editor tests open windows: every tool runs under one virtual display, unless there is
# a display already. Under Wine one display for all matters: a Wine session started on one display
# keeps it until its server ends, and windows then wait for it.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$@"
fi
wine_settles() { [ "$system" = linux ] || WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -w; }
wine_settles

mkdir -p "$logs"
failed=0

# run_tool LOG COMMAND...: runs a tool with its output in LOG; false when it failed.
run_tool() {
    local log=$1
    shift
    if [ "$system" = linux ]; then
        "$@" >"$log" 2>&1
    else
        bash "$REPO_DIR/scripts/wine-run.sh" "$prefix" "$@" >"$log" 2>&1
    fi
}

# The Windows programs take the bundle by its Windows name, a Z: path to the same folder.
target="$(cd "$bundle" && pwd)"
[ "$system" = linux ] || target="Z:$(printf '%s' "$target" | tr / '\\')"

# Steinberg's validator: a section a test, "[Name]" and then "[Succeeded]" or "[... Failed]"; it ends
# with "Result: N tests passed, M tests failed" and exits 0 only when none failed.
steinberg_run() {
    local label=$1 log="$logs/vst3-validator$2.txt"
    shift 2
    local started=$SECONDS status=0
    run_tool "$log" "$steinberg" "$@" "$target" || status=$?
    local result
    result=$(tr -d '\r' <"$log" | grep -m1 -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' || true)
    if [ $status -eq 0 ] && [[ "$result" == *", 0 tests failed" ]]; then
        echo "    $label: $result ($((SECONDS - started)) s)"
        return 0
    fi
    failed=1
    echo "==> FAILED: $label on $bundle (exit status $status): ${result:-no result line}" >&2
    [ -n "$result" ] || tr -d '\r' <"$log" | tail -n 5 | sed 's/^/    /' >&2
    tr -d '\r' <"$log" | awk '/^\[.*Failed\]$/ { print "    failing test: " test; next }
                              /^\[.*\]$/ && $0 != "[Succeeded]" { test = $0 }' | sort -u >&2
    tr -d '\r' <"$log" | grep -E '^(ERROR|Error):' | head -20 | sed 's/^/    /' >&2
    echo "    (the whole log: $log)" >&2
}

# pluginval: "Starting tests in: pluginval / NAME..." a test group, "!!! Test N failed: ..." for each
# failed check and "*** FAILED: why" for a group that could not finish (a hang, say); exit status 0
# when all passed. A plain "*** FAILED" at the end only sums up.
pluginval_run() {
    local label="pluginval (strictness 10, editor included)" log="$logs/pluginval.txt"
    local started=$SECONDS status=0
    local seed="${VIVIVUR_PLUGINVAL_SEED:-0x5eed}"
    # A test that prints nothing for this long has hung. Wine's first start of the program, inside
    # the scan, takes some 20 s of the 30 s pluginval allows by default.
    local timeout=30000
    [ "$system" = linux ] || timeout=120000
    run_tool "$log" "$pluginval" --strictness-level 10 --random-seed "$seed" \
        --timeout-ms "$timeout" --validate "$target" || status=$?
    local failures
    # One line a failing test group, in the order they ran: how many checks failed, and the first.
    failures=$(tr -d '\r' <"$log" | awk '
        /^Starting tests in: / { test = $0; sub(/^Starting tests in: /, "", test); sub(/\.\.\.$/, "", test) }
        /^!!! Test .* failed/ || /^\*\*\* FAILED: / {
            if (!(test in count)) { order[++groups] = test; first[test] = $0 }
            count[test]++
        }
        END { for (i = 1; i <= groups; i++) { t = order[i]; print t ": " (count[t] > 1 ? count[t] " failures, the first: " : "") first[t] } }')
    if [ $status -eq 0 ] && [ -z "$failures" ]; then
        local tests
        tests=$(tr -d '\r' <"$log" | grep -c '^Completed tests in ' || true)
        echo "    $label: $tests test groups passed, seed $seed ($((SECONDS - started)) s)"
        return 0
    fi
    failed=1
    echo "==> FAILED: $label on $bundle (exit status $status, seed $seed)" >&2
    local under_way
    under_way=$(tr -d '\r' <"$log" | sed -n 's/^Starting tests in: \(.*\)\.\.\.$/\1/p' | tail -n 1)
    if [ -n "$failures" ]; then
        printf '%s\n' "$failures" | sed 's/^/    failing test: /' >&2
    elif [ -n "$under_way" ]; then
        # Stopped without a verdict (a crash, say): the test under way is the one to look at.
        echo "    failing test: $under_way: stopped there" >&2
    else
        tr -d '\r' <"$log" | tail -n 5 | sed 's/^/    /' >&2
    fi
    echo "    (the whole log: $log)" >&2
}

echo "==> validating the $system bundle $bundle"
steinberg_run "Steinberg's VST3 validator" "" || true
steinberg_run "Steinberg's VST3 validator, extensive (-e)" "-extensive" -e || true
[ "${VIVIVUR_VALIDATORS_QUICK:-0}" = 1 ] || pluginval_run || true
wine_settles
exit $failed
