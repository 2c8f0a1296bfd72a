#!/usr/bin/env bash
# Draws the pictures of the manual (docs/manual/*.png) from real renders: synthesises the demo phrase,
# renders it through the pedal with the settings each picture compares (with the render tool's trace
# of what the pedal does, block by block), and plots the results with gnuplot. Installs what is
# missing and builds the tools first. Running it again draws the same pictures.
#
# With --check it uses the tools already built, draws into the build folder instead and fails if any
# committed picture differs from what it draws now (the test suite runs this).
source "$(dirname "$0")/common.sh"

case "${1:-}" in
    "") install_packages
        configure_and_build --target vivivur-render vivivur-phrase vivivur-spectrum vivivur-snapshots >/dev/null
        OUT="$REPO_DIR/docs/manual" ;;
    --check) OUT="$BUILD_DIR/manual-check" ;;
    *) echo "usage: bash scripts/manual-pictures.sh [--check]" >&2; exit 2 ;;
esac

WORK="$BUILD_DIR/manual"
rm -rf "$WORK"
[ "${1:-}" != --check ] || rm -rf "$OUT"
mkdir -p "$WORK" "$OUT"
TOOLS="$BUILD_DIR/tools"
PHRASE="$WORK/phrase.wav"

echo "==> rendering the demo phrase in $WORK"
"$TOOLS/vivivur-phrase" "$PHRASE" >/dev/null

# render NAME [options...]: the phrase through the pedal into NAME.wav, with its trace in NAME.csv.
render() {
    local name=$1
    shift
    "$TOOLS/vivivur-render" "$PHRASE" "$WORK/$name.wav" --trace "$WORK/$name.csv" "$@"
}

# samples NAME START SECONDS: the left channel of NAME.wav over that stretch, as "seconds value" lines.
samples() {
    sox -V1 "$WORK/$1.wav" -t dat - trim "$2" "$3" remix 1 | grep -v '^;' > "$WORK/$1.dat"
}

# plot FILE.png WIDTH HEIGHT: runs the gnuplot commands on standard input into docs/manual/FILE.png.
plot() {
    { echo "set terminal pngcairo size $2,$3 font 'DejaVu Sans,10' noenhanced"
      echo "set output '$OUT/$1'"
      echo "set datafile separator whitespace"
      echo "set key top right"
      echo "set grid lc rgb '#dddddd'"
      cat; } | gnuplot
    echo "    $OUT/$1"
}

# The three modes with the knobs as the pedal starts: how each moves the voice over the phrase.
for mode in finch species dezidori; do
    render "mode-$mode" --mode "$mode" --mix 1
done
drive() { awk -F, 'NR == 2 { printf "%.0f dB", $4 }' "$WORK/mode-$1.csv"; }
plot modes.png 900 720 <<EOF
set datafile separator ','
set multiplot layout 3,1 title 'What each mode does with the voice over the demo phrase (knobs as the pedal starts, left channel)'
set xrange [0:8.5]
set ylabel 'waveshaper shape'
set yrange [0:1]
plot '$WORK/mode-finch.csv' every ::1 using 1:5 with lines lw 2 title 'Finch, drive $(drive finch)', \
     '$WORK/mode-species.csv' every ::1 using 1:5 with lines lw 2 title 'Species, drive $(drive species)', \
     '$WORK/mode-dezidori.csv' every ::1 using 1:5 with lines lw 2 title 'Dezidori, drive $(drive dezidori)'
set ylabel 'peak filter (Hz)'
set yrange [200:3200]
set logscale y
set ytics (250, 500, 1000, 2000, 3000)
plot '$WORK/mode-finch.csv' every ::1 using 1:7 with lines lw 2 notitle, \
     '$WORK/mode-species.csv' every ::1 using 1:7 with lines lw 2 notitle, \
     '$WORK/mode-dezidori.csv' every ::1 using 1:7 with lines lw 2 notitle
unset logscale y
set ytics auto
set ylabel 'treble shelf (dB)'
set yrange [-6:6]
set xlabel 'seconds'
plot '$WORK/mode-finch.csv' every ::1 using 1:9 with lines lw 2 notitle, \
     '$WORK/mode-species.csv' every ::1 using 1:9 with lines lw 2 notitle, \
     '$WORK/mode-dezidori.csv' every ::1 using 1:9 with lines lw 2 notitle
unset multiplot
EOF

# Origin: how hard the waveshaper is driven, on the last, ringing chord.
cp "$PHRASE" "$WORK/dry.wav"
for origin in 0.1 0.5 0.9; do
    render "origin-$origin" --origin "$origin" --mix 1
    samples "origin-$origin" 7.3 0.03
done
samples dry 7.3 0.03
plot origin.png 900 360 <<EOF
set title 'Origin: 30 ms of the last chord, dry and at three settings (Species, Mix 1)'
set xlabel 'seconds into the phrase'
set ylabel 'level'
plot '$WORK/dry.dat' using (\$1 + 7.3):2 with lines lw 1 dt 2 lc rgb '#888888' title 'dry', \
     '$WORK/origin-0.1.dat' using (\$1 + 7.3):2 with lines lw 2 title 'Origin 0.1', \
     '$WORK/origin-0.5.dat' using (\$1 + 7.3):2 with lines lw 2 title 'Origin 0.5', \
     '$WORK/origin-0.9.dat' using (\$1 + 7.3):2 with lines lw 2 title 'Origin 0.9'
EOF

# Variation: how far each generation strays, seen in the voice's peak filter.
for variation in 0.1 0.9; do
    render "variation-$variation" --variation "$variation" --mode finch
done
plot variation.png 900 360 <<EOF
set datafile separator ','
set title 'Variation: the peak filter the search chooses, low and high Variation (Finch)'
set xlabel 'seconds'
set ylabel 'peak filter (Hz)'
set logscale y
set yrange [400:3200]
set ytics (500, 1000, 2000, 3000)
plot '$WORK/variation-0.1.csv' every ::1 using 1:7 with lines lw 2 title 'Variation 0.1', \
     '$WORK/variation-0.9.csv' every ::1 using 1:7 with lines lw 2 title 'Variation 0.9'
EOF

# Selection: how strongly the fittest are preferred, seen in how the voice settles or keeps moving.
for selection in 0.05 0.95; do
    render "selection-$selection" --selection "$selection" --variation 0.7 --mode finch
done
plot selection.png 900 360 <<EOF
set datafile separator ','
set title 'Selection: the waveshaper the search chooses, loose and strict Selection (Finch, Variation 0.7)'
set xlabel 'seconds'
set ylabel 'waveshaper shape'
set yrange [0:0.6]
plot '$WORK/selection-0.05.csv' every ::1 using 1:5 with lines lw 2 title 'Selection 0.05', \
     '$WORK/selection-0.95.csv' every ::1 using 1:5 with lines lw 2 title 'Selection 0.95'
EOF

# Fitness: which sound counts as fit, seen in the spectrum of the whole phrase.
for fitness in 0.1 0.9; do
    render "fitness-$fitness" --fitness "$fitness" --origin 0.6 --mix 1
    "$TOOLS/vivivur-spectrum" "$WORK/fitness-$fitness.wav" > "$WORK/fitness-$fitness.spectrum"
done
"$TOOLS/vivivur-spectrum" "$PHRASE" > "$WORK/dry.spectrum"
plot fitness.png 900 400 <<EOF
set title 'Fitness: the spectrum of the whole phrase, dark and compressed at 0.1, bright and open at 0.9 (Species, Origin 0.6)'
set xlabel 'frequency (Hz)'
set ylabel 'level against the whole (dB)'
set logscale x
set xrange [50:16000]
set yrange [-70:-5]
plot '$WORK/dry.spectrum' using 1:2 with lines lw 1 dt 2 lc rgb '#888888' title 'dry', \
     '$WORK/fitness-0.1.spectrum' using 1:2 with lines lw 2 title 'Fitness 0.1', \
     '$WORK/fitness-0.9.spectrum' using 1:2 with lines lw 2 title 'Fitness 0.9'
EOF

# Mix: the dry and the driven sound blended.
for mix in 0 0.5 1; do
    render "mix-$mix" --mix "$mix" --origin 0.8
    samples "mix-$mix" 7.3 0.03
done
plot mix.png 900 360 <<EOF
set title 'Mix: 30 ms of the last chord at three settings (Species, Origin 0.8)'
set xlabel 'seconds into the phrase'
set ylabel 'level'
plot '$WORK/mix-0.dat' using (\$1 + 7.3):2 with lines lw 2 title 'Mix 0 (dry)', \
     '$WORK/mix-0.5.dat' using (\$1 + 7.3):2 with lines lw 2 title 'Mix 0.5', \
     '$WORK/mix-1.dat' using (\$1 + 7.3):2 with lines lw 2 title 'Mix 1'
EOF

# The footswitch: off in the middle of the last chord, the two sounds crossfading.
render footswitch --origin 0.9 --mix 1 --switch 7.5
render footswitch-on --origin 0.9 --mix 1
samples footswitch 7.49 0.03
samples footswitch-on 7.49 0.03
samples dry 7.49 0.03
plot footswitch.png 900 360 <<EOF
set title 'The footswitch, stomped off at 7.5 s in the last chord: 10 ms from the pedal to the dry sound'
set xlabel 'seconds into the phrase'
set ylabel 'level'
set object 1 rect from 7.5, graph 0 to 7.51, graph 1 fc rgb '#eeeeee' behind
plot '$WORK/footswitch-on.dat' using (\$1 + 7.49):2 with lines lw 1 dt 2 lc rgb '#4477aa' title 'pedal on', \
     '$WORK/dry.dat' using (\$1 + 7.49):2 with lines lw 1 dt 2 lc rgb '#888888' title 'dry', \
     '$WORK/footswitch.dat' using (\$1 + 7.49):2 with lines lw 2 lc rgb '#cc3311' title 'stomped off at 7.5 s'
EOF

# The presets side by side, as the pedal shows them.
"$TOOLS/vivivur-snapshots" presets "$OUT/presets.png" >/dev/null
echo "    $OUT/presets.png"

if [ "${1:-}" = --check ]; then
    stale=0
    for picture in "$OUT"/*.png; do
        committed="$REPO_DIR/docs/manual/$(basename "$picture")"
        if ! cmp -s "$picture" "$committed"; then
            echo "manual-pictures: $committed is not what the pedal and the script draw now;" \
                 "run bash scripts/manual-pictures.sh and commit the pictures" >&2
            stale=1
        fi
    done
    [ "$(ls "$OUT"/*.png | wc -l)" = "$(ls "$REPO_DIR"/docs/manual/*.png | wc -l)" ] || {
        echo "manual-pictures: docs/manual holds pictures the script no longer draws, or lacks some it does" >&2; stale=1; }
    exit $stale
fi
