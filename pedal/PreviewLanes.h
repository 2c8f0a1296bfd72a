#pragma once

#include "pedal/Fitness.h"
#include "pedal/InstructionSets.h"

// The fitness previews of many candidates at once, one candidate per vector lane: each lane runs
// evaluateFitness's preview (drive, peaking filter, biased waveshaper, shelf) over the snapshot and
// accumulates measureSignal's sums of its output. The filters and the sums are the same float and
// double operations in the same order as the scalar preview's, so they are bit-identical to it given
// the same shaper output; the shaper is shapeLanes, within 4e-7 of shapeSample. Every instruction
// set gives every lane the same bits.

// Two populations' candidates fit in one pass.
constexpr int maxPreviewCandidates = 16;

// The whole register width of the widest set; the candidates of a pass are padded to it.
constexpr int previewCandidateStep = 8;

struct PreviewVoices
{
    alignas (64) float bias[maxPreviewCandidates];
    alignas (64) float shape[maxPreviewCandidates];
    // Coefficients b0, b1, b2, a1, a2 of each candidate's peaking filter and shelf.
    alignas (64) float peak[5][maxPreviewCandidates];
    alignas (64) float shelf[5][maxPreviewCandidates];
};

// measureSignal's running sums of each candidate's preview.
struct PreviewSums
{
    alignas (64) double energy[maxPreviewCandidates];
    alignas (64) double differenceEnergy[maxPreviewCandidates];
    alignas (64) float peak[maxPreviewCandidates];
};

// Runs the previews of candidates 0 .. count - 1, count a multiple of previewCandidateStep, on
// fitnessBlockSize snapshot samples; set must be one that canRun.
void runPreviews (InstructionSet set, const PreviewVoices& voices, int count, float drive, const float* snapshot,
                  PreviewSums& sums) noexcept;

// The same for one instruction set each; runPreviews picks one.
void runPreviewsBaseline (const PreviewVoices& voices, int count, float drive, const float* snapshot, PreviewSums& sums) noexcept;
void runPreviewsAvx2 (const PreviewVoices& voices, int count, float drive, const float* snapshot, PreviewSums& sums) noexcept;
