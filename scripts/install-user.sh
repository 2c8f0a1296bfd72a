#!/usr/bin/env bash
# Installs the pedal for the current user, where Linux hosts and shells look without root: the
# VST3 bundle in ~/.vst3 and its factory presets in ~/.vst3/presets, the LV2 bundle in ~/.lv2, the
# standalone pedal (vivivur-dezidori) and vivivur-render in ~/.local/bin. Installs missing Debian packages and builds first; with
# --prebuilt it takes what the build folder already holds. Running it again replaces older copies.
source "$(dirname "$0")/common.sh"

case "${1:-}" in
    "") install_packages
        configure_and_build --target VivivurDezidori_VST3 VivivurDezidori_Presets VivivurDezidori_LV2 \
            VivivurDezidori_Standalone vivivur-render ;;
    --prebuilt) ;;
    *) echo "usage: bash scripts/install-user.sh [--prebuilt]" >&2; exit 2 ;;
esac

: "${HOME:?HOME is not set: no home folder to install into}"

# The project's own install rules lay everything out in a scratch prefix; from there each bundle and
# program moves to its per-user folder, the older copy removed first so none of its files linger.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$BUILD_DIR" --prefix "$stage" >/dev/null

place() {
    local from="$1" to="$2"
    mkdir -p "$to"
    for item in "$from"/*; do
        rm -rf "${to:?}/$(basename "$item")"
        mv "$item" "$to/"
        echo "    $to/$(basename "$item")"
    done
}

echo "==> installing for $(id -un)"
place "$stage/lib/vst3" "$HOME/.vst3"
place "$stage/lib/lv2" "$HOME/.lv2"
place "$stage/bin" "$HOME/.local/bin"

# The factory presets go where VST3 hosts list a user's presets: each replaces its older copy, and the
# presets the user saved there stay.
presets="Dedavazu Audio/Vivivur Dezidori"
mkdir -p "$HOME/.vst3/presets/$presets"
cp -f "$stage/share/vst3/presets/$presets/"*.vstpreset "$HOME/.vst3/presets/$presets/"
echo "    $HOME/.vst3/presets/$presets"

case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "==> add $HOME/.local/bin to PATH to start vivivur-dezidori and vivivur-render by name" ;;
esac
