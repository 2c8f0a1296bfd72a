#pragma once

#include "pedal/Genome.h"
#include "pedal/InstructionSets.h"

// The search judges every candidate on the most recent 512 input samples.
constexpr int fitnessBlockSize = 512;

struct SignalMeasures
{
    float rms = 0.0f;
    float peak = 0.0f;       // largest absolute sample, 0 for silence
    float crest = 0.0f;      // peak / rms
    float brightness = 0.0f; // energy of the first difference over the energy
};

// measureSignal's running sums, fed one sample at a time in time order: a block measured in parts
// measures the same as in one go.
struct SignalSums
{
    double energy = 0.0;
    double differenceEnergy = 0.0;
    float peak = 0.0f;
    float previous = 0.0f; // the block starts from silence, so its first sample counts as a step

    void add (float x) noexcept;
    SignalMeasures finish() const noexcept; // of a whole fitnessBlockSize block
};

// Measures fitnessBlockSize samples, oldest first.
SignalMeasures measureSignal (const float* block) noexcept;

// 0.5 for unchanged brightness, +-0.25 per doubling or halving, limited to 0..1.
float brightnessScore (float outputBrightness, float inputBrightness) noexcept;

// 1 when the output has no peaks above its RMS, 0 once its crest is 0.2 above the input's.
float compressionScore (float outputCrest, float inputCrest) noexcept;

// Bell-shaped closeness of the two scores to the goal point that "Fitness" picks: a darker,
// squashed sound at 0, a brighter, more dynamic one at 1.
float fitnessFromScores (float brightness, float compression, float goal) noexcept;

// How well one genome would suit the snapshot: a mono, base-rate preview of its voicing (drive,
// peaking filter, biased waveshaper, shelf) compared with the snapshot itself. Pure: no state is
// kept between calls. Lies in about 4.7e-4 .. 1 for finite input.
float evaluateFitness (const Genome& genome, int mode, float goal, float drive, const float* snapshot,
                       float inputCrest, float inputBrightness, double sampleRate) noexcept;

// evaluateFitness for count genomes at once, up to sixteen to a pass in vector lanes, written to
// fitness[0 .. count). The preview filters and the measures are bit-identical to evaluateFitness's;
// the shaper is shapeLanes, within 4e-7 of shapeSample, so the values differ from evaluateFitness's
// only by that float noise. Every instruction set that can run gives the same values.
void evaluateFitnessLanes (const Genome* genomes, int count, int mode, float goal, float drive, const float* snapshot,
                           float inputCrest, float inputBrightness, double sampleRate, float* fitness,
                           InstructionSet instructions = widestInstructionSet()) noexcept;
