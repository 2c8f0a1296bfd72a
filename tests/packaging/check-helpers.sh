# Helpers of the package and installer checks. Sourced, not run. Each check says in one line
# what it expected; every failure is listed and the script fails at the end, so one run shows all.

set -uo pipefail

checks_run=0
checks_failed=0

# check DESCRIPTION COMMAND...: runs the command, which passes by succeeding.
check() {
    local what=$1
    shift
    checks_run=$((checks_run + 1))
    if ! "$@"; then
        checks_failed=$((checks_failed + 1))
        echo "FAILED: $what" >&2
    fi
}

# expect_same WHAT EXPECTED ACTUAL: two texts (lists one item a line) must be equal; the
# difference is shown when they are not.
expect_same() {
    checks_run=$((checks_run + 1))
    if [ "$2" != "$3" ]; then
        checks_failed=$((checks_failed + 1))
        echo "FAILED: $1; expected < and found >:" >&2
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | grep '^[<>]' | sed 's/^/    /' >&2
    fi
}

# Stops at once when what follows cannot run.
give_up() {
    echo "FAILED: $*" >&2
    exit 1
}

# The files and links below a folder, one relative path a line, sorted.
files_below() {
    [ -d "$1" ] || return 0
    find "$1" -mindepth 1 \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort
}

# The factory presets the Linux build made, by name.
preset_names() {
    files_below "$1" | grep '\.vstpreset$' || true
}

# Two folders hold the same files with the same bytes.
same_tree() {
    [ "$(files_below "$1")" = "$(files_below "$2")" ] && diff -r -q "$1" "$2" >/dev/null
}

# Ends the script: a summary, and the exit status.
finish() {
    echo "$((checks_run - checks_failed)) passed, $checks_failed failed"
    [ "$checks_failed" -eq 0 ]
}
