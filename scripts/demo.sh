#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and its tools, synthesises a short guitar phrase
# and renders it through the pedal in each of its three modes. Prints where the WAV files are.
source "$(dirname "$0")/common.sh"

install_packages
configure_and_build --target VivivurDezidori_VST3 vivivur-render vivivur-phrase

DEMO_DIR="$BUILD_DIR/demo"
PHRASE="$DEMO_DIR/phrase-dry.wav"
mkdir -p "$DEMO_DIR"

echo "==> rendering a guitar phrase through the pedal in $DEMO_DIR"
"$BUILD_DIR/tools/vivivur-phrase" "$PHRASE"
for mode in finch species dezidori; do
    # Fully wet and a little past the middle of Origin, so the drive is plain to hear.
    "$BUILD_DIR/tools/vivivur-render" "$PHRASE" "$DEMO_DIR/phrase-$mode.wav" --mode "$mode" --origin 0.7 --mix 1
done

level() {
    sox "$1" -n stats 2>&1 | awk '/^Pk lev dB/ { peak = $4 } /^RMS lev dB/ { rms = $4 }
        END { printf "peak %6.1f dBFS, RMS %6.1f dBFS", peak, rms }'
}

for file in "$PHRASE" "$DEMO_DIR"/phrase-{finch,species,dezidori}.wav; do
    printf '    %s  (%s)\n' "$file" "$(level "$file")"
done
echo "==> plug-in: $BUILD_DIR/VivivurDezidori_artefacts/Release/VST3/Vivivur Dezidori.vst3"
