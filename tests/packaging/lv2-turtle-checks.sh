#!/usr/bin/env bash
# The LV2 bundle's Turtle as strict hosts read it: Debian's sord_validate (package sordi) checks it
# against the LV2 standard's own schemas (the ones Debian's lv2-dev installs) and reports no error
# at all. Given a second bundle (the same plug-in built for another processor), both bundles hold
# the same description, file by file.
#
#   lv2-turtle-checks.sh BUNDLE [OTHER_BUNDLE]
source "$(dirname "$0")/check-helpers.sh"

[ $# -ge 1 ] && [ $# -le 2 ] || give_up "usage: $0 BUNDLE [OTHER_BUNDLE]"
bundle=$1
command -v sord_validate >/dev/null || give_up "sord_validate is missing (Debian package sordi)"
mapfile -t schemas < <(dpkg -L lv2-dev 2>/dev/null | grep '\.ttl$')
[ ${#schemas[@]} -gt 0 ] || give_up "no LV2 schemas from Debian's lv2-dev"
mapfile -t described < <(find "$bundle" -maxdepth 1 -name '*.ttl' | LC_ALL=C sort)
[ ${#described[@]} -gt 0 ] || give_up "no .ttl files in $bundle"

report=$(sord_validate "${schemas[@]}" "${described[@]}" 2>&1)
echo "    sord_validate: $(tail -1 <<<"$report")"

# Each error as one line: the message, then the statement's subject, predicate and object.
# Objects longer than a line (saved states in base-64) are cut short.
errors=$(awk '
    /^error: / { if (line != "") print line; line = substr($0, 8); next }
    /^$/ { next }
    /^       / && line != "" { sub(/^ +/, ""); if (length($0) > 60) $0 = substr($0, 1, 57) "..."; line = line " | " $0; next }
    { if (line != "") print line; line = "" }
    END { if (line != "") print line }' <<<"$report" | LC_ALL=C sort -u)

expect_same "sord_validate finds no error in the bundle" "" "$errors"
check "sord_validate read every schema and the bundle's files" grep -qE "^Found [0-9]+ errors? among $(( ${#schemas[@]} + ${#described[@]} )) files" <<<"$report"

if [ $# -eq 2 ]; then
    other=$2
    expect_same "both bundles describe the plug-in in the same files" \
        "$(cd "$other" && ls -- *.ttl)" "$(cd "$bundle" && ls -- *.ttl)"
    for file in "${described[@]}"; do
        check "$(basename "$file") is the same in both bundles" cmp -s "$file" "$other/$(basename "$file")"
    done
fi

finish
