#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and its tools, synthesises a short guitar phrase
# and renders it through the pedal in each of its three modes, then draws the four takes side by
# side as spectrograms in one picture. Prints where the files are.
source "$(dirname "$0")/common.sh"

install_packages
configure_and_build --target VivivurDezidori_VST3 VivivurDezidori_LV2 VivivurDezidori_Standalone vivivur-render vivivur-phrase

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

# The dry phrase and the three modes one after another, half a second apart, mixed to mono: one
# spectrogram shows the four takes side by side.
PICTURE="$DEMO_DIR/spectrogram.png"
sox -V1 -n -r 44100 -c 2 "$DEMO_DIR/gap.wav" trim 0 0.5
sox -V1 "$PHRASE" "$DEMO_DIR/gap.wav" "$DEMO_DIR/phrase-finch.wav" "$DEMO_DIR/gap.wav" "$DEMO_DIR/phrase-species.wav" \
    "$DEMO_DIR/gap.wav" "$DEMO_DIR/phrase-dezidori.wav" -n remix - \
    spectrogram -x 1600 -y 400 -z 100 -o "$PICTURE" \
    -t "Vivivur Dezidori: the dry phrase, then Finch, Species and Dezidori (Origin 0.7, Mix 1)" -c "vivivur-render"
rm -f "$DEMO_DIR/gap.wav"
echo "==> spectrograms, left to right dry, Finch, Species, Dezidori: $PICTURE"

ARTEFACTS="$BUILD_DIR/VivivurDezidori_artefacts/Release"
echo "==> plug-ins: $ARTEFACTS/VST3/Vivivur Dezidori.vst3 and $ARTEFACTS/LV2/Vivivur Dezidori.lv2"
echo "==> standalone pedal: $ARTEFACTS/Standalone/vivivur-dezidori"
