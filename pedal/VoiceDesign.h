#pragma once

#include "pedal/Biquad.h"
#include "pedal/Genome.h"

// One row of the mode table: the ranges the search may move the voice in, how hard the pedal
// drives, how often it searches and how far it mutates.
struct ModeProfile
{
    float shapeLow;
    float shapeHigh;
    float peakFreqLow;   // Hz
    float peakFreqHigh;  // Hz
    float peakGainLow;   // dB
    float peakGainHigh;  // dB
    float shelfGainLow;  // dB
    float shelfGainHigh; // dB
    float driveScale;     // multiplies the drive level in dB
    float searchInterval; // seconds of audible input between two search steps
    float mutationScale;  // multiplies "Variation" into the mutation spread
};

constexpr int numModes = 3;

// "Finch", "Species", "Dezidori".
inline constexpr ModeProfile modeProfiles[numModes] = {
    { 0.0f, 0.5f, 500.0f, 3000.0f, 0.0f, 10.0f, -2.0f, 6.0f, 0.55f, 0.15f, 0.1f },
    { 0.1f, 0.8f, 350.0f, 2200.0f, -2.0f, 12.0f, -4.0f, 4.0f, 1.0f, 0.3f, 0.08f },
    { 0.2f, 1.0f, 250.0f, 2000.0f, -4.0f, 14.0f, -6.0f, 4.0f, 1.3f, 0.45f, 0.14f },
};

// The row for a mode index; indices outside the switch's three positions stick to the nearest end.
inline const ModeProfile& profileForMode (int mode) noexcept
{
    return modeProfiles[mode < 0 ? 0 : (mode > numModes - 1 ? numModes - 1 : mode)];
}

// What one genome sounds like under one mode.
struct VoiceSettings
{
    float shape = 0.0f;       // 0 tanh, 0.5 asymmetric curve, 1 algebraic soft clipper
    float bias = 0.0f;        // added ahead of the waveshaper
    float peakFreq = 1000.0f; // Hz
    float peakGainDb = 0.0f;
    float shelfGainDb = 0.0f;
};

VoiceSettings decodeGenome (const Genome& genome, const ModeProfile& profile) noexcept;

// Peaking equaliser with gain at frequency and unity far from it. Writes the coefficients only, so
// the filter's memory survives a redesign between chunks.
void designPeaking (Biquad& filter, double sampleRate, float frequency, float q, float gainDb) noexcept;

// High shelf with slope 1: half the gain (in dB) at frequency, the full gain towards Nyquist.
// Writes the coefficients only.
void designHighShelf (Biquad& filter, double sampleRate, float frequency, float gainDb) noexcept;

// The part of a high-shelf design that depends on the rate and the corner alone, worked out once
// for shelves that share them; the design from it is bit-identical to designHighShelf's.
struct ShelfCorner
{
    float cosine = 1.0f;
    float halfSineTimesRootTwo = 0.0f;
};

ShelfCorner shelfCorner (double sampleRate, float frequency) noexcept;
void designHighShelf (Biquad& filter, const ShelfCorner& corner, float gainDb) noexcept;

// The morphing waveshaper: tanh at shape 0, the asymmetric exponential curve at 0.5, the algebraic
// soft clipper at 1, blended in between. The input is clamped to +-30 first so that hot signals
// cannot overflow the exponential.
float shapeSample (float x, float shape) noexcept;

// The same waveshaper, many samples at a time in vector lanes, each sample with its own shape: within
// 4e-7 of shapeSample for inputs -30..30 and shapes 0..1 (vector exponentials instead of libm's).
void shapeSamples (const float* input, const float* shapes, float* output, int count) noexcept;
