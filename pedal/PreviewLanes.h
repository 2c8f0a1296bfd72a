#pragma once

#include "pedal/Fitness.h"
#include "pedal/InstructionSets.h"
#include "pedal/VoiceDesign.h"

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

// Where each candidate's preview has got to: its filters' memories, its last output and its sums.
// A preview may stop after any sample and go on later with the next: the result is the same bits
// as running all the samples at once.
struct PreviewProgress
{
    alignas (64) float peakZ1[maxPreviewCandidates];
    alignas (64) float peakZ2[maxPreviewCandidates];
    alignas (64) float shelfZ1[maxPreviewCandidates];
    alignas (64) float shelfZ2[maxPreviewCandidates];
    alignas (64) float previous[maxPreviewCandidates]; // the preview starts from silence
    PreviewSums sums;

    PreviewProgress() noexcept { clear(); }
    void clear() noexcept;
};

// Runs the previews of candidates 0 .. count - 1, count a multiple of previewCandidateStep, on the
// next numSamples input samples, from where progress says they have got to; set must be one that
// canRun.
void continuePreviews (InstructionSet set, const PreviewVoices& voices, int count, float drive, const float* samples,
                       int numSamples, PreviewProgress& progress) noexcept;

// The same for one instruction set each; continuePreviews picks one.
void continuePreviewsBaseline (const PreviewVoices& voices, int count, float drive, const float* samples, int numSamples,
                               PreviewProgress& progress) noexcept;
void continuePreviewsAvx2 (const PreviewVoices& voices, int count, float drive, const float* samples, int numSamples,
                           PreviewProgress& progress) noexcept;

// The previews of up to maxPreviewCandidates genomes, laid out in lanes as evaluateFitnessLanes
// runs them: which candidate each lane previews, and their voices.
struct PreviewPlan
{
    PreviewVoices lanes;
    int order[maxPreviewCandidates] = {};
    int count = 0;  // candidates
    int padded = 0; // lanes, a multiple of previewCandidateStep
};

PreviewPlan planPreviews (const Genome* genomes, int count, int mode, double sampleRate) noexcept;

// planPreviews in two halves, so that the designs can be made one at a time ahead of need: one
// candidate's preview voice (corner is the shelves' 2500 Hz corner at sampleRate), and the plan of
// count candidates from their voices.
struct PreviewVoice
{
    float bias = 0.0f, shape = 0.0f;
    float peak[5] = {}, shelf[5] = {};
};

PreviewVoice designPreview (const Genome& genome, int mode, double sampleRate, const ShelfCorner& corner) noexcept;
PreviewPlan layOutPreviews (const PreviewVoice* voices, int count) noexcept;

// Each candidate's brightness and compression scores from its preview over a whole
// fitnessBlockSize block, in the genomes' order: all of its fitness that the goal does not change.
struct PreviewScores
{
    float brightness[maxPreviewCandidates];
    float compression[maxPreviewCandidates];
};

PreviewScores scorePreviews (const PreviewPlan& plan, const PreviewProgress& progress, float inputCrest,
                             float inputBrightness) noexcept;

// Each candidate's fitness from its preview over a whole fitnessBlockSize block, written to
// fitness[0 .. plan.count) in the genomes' order: scorePreviews, then fitnessFromScores.
void finishFitness (const PreviewPlan& plan, const PreviewProgress& progress, float inputCrest, float inputBrightness, float goal,
                    float* fitness) noexcept;
