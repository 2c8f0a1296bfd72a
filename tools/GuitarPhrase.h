#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// A short, loud, deterministic guitar-like phrase to put through the pedal: four bars of an
// E-minor riff at 120 bpm (palm-muted chugs, ringing power chords and a few single notes) from
// plucked-string models, double-tracked left and right like a recorded rhythm part. The demo
// renders it and the benchmarks feed it to the engine, because the search only runs on input
// that is loud enough and the sound only means something on input that is musical.
struct GuitarPhrase
{
    static constexpr double tempoBpm = 120.0;
    static constexpr int bars = 4;
    static constexpr double ringOutSeconds = 0.5;   // tail after the last bar
    static constexpr float peakLevel = 0.5f;        // -6 dBFS, a healthy direct-input level

    // Length of the phrase in seconds: the four bars plus the ring-out.
    static double durationSeconds() noexcept { return bars * 4 * 60.0 / tempoBpm + ringOutSeconds; }
};

// Renders the phrase at the given rate as a stereo buffer of round (durationSeconds x sampleRate)
// samples, peak-normalised to GuitarPhrase::peakLevel. The same rate always gives the same samples.
juce::AudioBuffer<float> synthesiseGuitarPhrase (double sampleRate);

// One string of the phrase's guitar picked on its own: the note (a MIDI note number) rings for
// holdSeconds, dying away by 60 dB in ringSeconds while held, is released as the phrase releases its
// notes and is silent 0.4 s later. Mono, peak-normalised to peak; the same arguments always give the
// same samples.
std::vector<float> synthesisePluckedNote (double sampleRate, int midiNote, double holdSeconds, float ringSeconds, float peak,
                                          std::uint32_t seed);
