#!/usr/bin/env bash
# Checks that a release is a function of its commit: makes the release (scripts/release.sh) twice,
# from two clean clones of the commit in folders of different names and depths, one after the
# other and without the compiler cache, and compares every artefact byte for byte. For an artefact
# that differs it says which of its members differ and where. Run by hand, not in CI: it builds
# everything twice (about an hour on a 2-core machine).
#   bash scripts/check-reproducible.sh [COMMIT]        (default: the commit checked out here)
source "$(dirname "$0")/common.sh"

case "${1:-}" in
    -h | --help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
commit=$(git -C "$REPO_DIR" rev-parse --verify "${1:-HEAD}^{commit}") \
    || { echo "check-reproducible: no commit ${1:-HEAD} in $REPO_DIR" >&2; exit 2; }
WORK_DIR="${REPRO_WORK_DIR:-${TMPDIR:-/tmp}/vivivur-reproducible}"
install_packages git diffutils

rm -rf "$WORK_DIR"
mkdir -p "$WORK_DIR"
checkouts=("$WORK_DIR/one/vivivur" "$WORK_DIR/two/a/deeper/folder/checkout-of-the-pedal")
started=$SECONDS
for checkout in "${checkouts[@]}"; do
    echo "==> releasing $commit in $checkout"
    git clone --quiet --no-hardlinks "$REPO_DIR" "$checkout"
    git -C "$checkout" checkout --quiet --detach "$commit"
    run_started=$SECONDS
    (cd "$checkout" && env -u SOURCE_DATE_EPOCH CCACHE_DISABLE=1 bash scripts/release.sh) > "$checkout.log" 2>&1 \
        || { echo "check-reproducible: the release failed in $checkout; see $checkout.log" >&2; tail -20 "$checkout.log" >&2; exit 1; }
    echo "    took $((SECONDS - run_started)) s"
done

one="${checkouts[0]}/dist" two="${checkouts[1]}/dist"
echo "==> comparing the artefacts"
status=0
while read -r sum name; do
    name=${name#\*}
    other=$(awk -v n="$name" '{ f = $2; sub(/^\*/, "", f); if (f == n) print $1 }' "$two/SHA256SUMS")
    if [ "$sum" = "$other" ]; then
        echo "    identical  $sum  $name"
        continue
    fi
    status=1
    echo "    DIFFERENT  $name"
    [ -f "$two/$name" ] || { echo "        only the first release has it"; continue; }
    # Which members differ: unpacked with the tool of its kind, then compared file by file.
    for side in one two; do
        folder="$WORK_DIR/unpacked/$side/$name"
        mkdir -p "$folder"
        file="${!side}/$name"
        case "$name" in
            *.deb) dpkg-deb -R "$file" "$folder" ;;
            *.tar.gz) tar -xzf "$file" -C "$folder" ;;
            *.zip) python3 -m zipfile -e "$file" "$folder" ;;
            *) cp "$file" "$folder/" ;;
        esac
    done
    diff -r --brief "$WORK_DIR/unpacked/one/$name" "$WORK_DIR/unpacked/two/$name" | sed 's/^/        /' || true
    echo "        first differing bytes of the artefact itself:"
    cmp -l "$one/$name" "$two/$name" 2>&1 | head -5 | sed 's/^/        /' || true
done < "$one/SHA256SUMS"

echo "    (both releases took $((SECONDS - started)) s)"
if [ $status -eq 0 ]; then
    echo "==> every artefact is identical: the release is reproducible"
else
    echo "==> the releases differ (see above; both are kept in $WORK_DIR)" >&2
fi
exit $status
