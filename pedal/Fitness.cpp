/*
 * Scores genomes by how close a short preview of their sound comes to a goal in brightness and
 * compression. The scalar route filters and shapes the snapshot for one genome at a time. The
 * lanes route designs a batch of voices, lays them out in vector lanes, runs them together and
 * then puts the results back in the caller's order. Both routes turn SignalSums into measures and
 * use the same score functions, so their filter settings must stay in step. The input's crest and
 * brightness are passed in, measured once for all candidates.
 */
#include "pedal/Fitness.h"

#include "pedal/PreviewLanes.h"
#include "pedal/VoiceDesign.h"

#include <algorithm>
#include <cmath>

void SignalSums::add (float x) noexcept
{
    energy += static_cast<double> (x) * static_cast<double> (x);
    // Needs the sample before, so previous is updated last. Samples 0.5 and 0.2 give differences
    // 0.5 and -0.3, a difference energy of 0.34 over an energy of 0.29.
    const float difference = x - previous;
    differenceEnergy += static_cast<double> (difference) * static_cast<double> (difference);
    peak = std::max (peak, std::abs (x));
    previous = x;
}

SignalMeasures SignalSums::finish() const noexcept
{
    SignalMeasures measures;
    // Divides by the full block length however many samples were added, so the sums must cover a
    // whole block first.
    measures.rms = static_cast<float> (std::sqrt (energy / static_cast<double> (fitnessBlockSize)));
    measures.peak = peak;
    measures.crest = peak / (measures.rms + 1.0e-9f);
    // The small terms here and in the crest make silence measure 0 rather than 0/0. Brightness is
    // near 0 for slow signals and approaches 4 for one that flips its sign at each sample.
    measures.brightness = static_cast<float> (differenceEnergy / (energy + 1.0e-12));
    return measures;
}

SignalMeasures measureSignal (const float* block) noexcept
{
    SignalSums sums;
    for (int j = 0; j < fitnessBlockSize; ++j)
        sums.add (block[j]);
    return sums.finish();
}

float brightnessScore (float outputBrightness, float inputBrightness) noexcept
{
    // The offsets keep the logarithm finite for silence: if both values are 0 the ratio is 1 and
    // the score 0.5. The score reaches its limits at a ratio of 4 or a quarter.
    const float ratio = (outputBrightness + 1.0e-9f) / (inputBrightness + 1.0e-9f);
    return std::clamp (0.5f + 0.25f * std::log2 (ratio), 0.0f, 1.0f);
}

// For an input crest of 4, an output crest of 2.6 scores 1 - 1.6 / 3.2 = 0.5, and an unchanged
// crest of 4 scores 0.0625.
float compressionScore (float outputCrest, float inputCrest) noexcept
{
    // The 0.2 allowance keeps an output that is exactly as peaky as the input above zero.
    return std::clamp (1.0f - (outputCrest - 1.0f) / ((inputCrest - 1.0f) + 0.2f), 0.0f, 1.0f);
}

float fitnessFromScores (float brightness, float compression, float goal) noexcept
{
    // The goal point moves from brightness 0.25 and compression 0.8 at goal 0 to 0.8 and 0.3 at
    // goal 1.
    const float brightnessGoal = 0.25f + 0.55f * goal;
    const float compressionGoal = 0.8f - 0.5f * goal;
    const float db = brightness - brightnessGoal;
    const float dc = compression - compressionGoal;
    // The divisor is 2 * 0.28 squared, so a miss of 0.28 in one score gives about 0.61. Finite
    // scores in 0..1 stay above zero, which breeding relies on to tell the best from its starting
    // value of 0.
    return std::exp (-(db * db + dc * dc) / 0.1568f);
}

float evaluateFitness (const Genome& genome, int mode, float goal, float drive, const float* snapshot,
                       float inputCrest, float inputBrightness, double sampleRate) noexcept
{
    const auto voice = decodeGenome (genome, profileForMode (mode));

    // The same designs, at the same base rate, as the audio path uses for this voice.
    Biquad peak, shelf;
    designPeaking (peak, sampleRate, voice.peakFreq, 0.8f, voice.peakGainDb);
    designHighShelf (shelf, sampleRate, 2500.0f, voice.shelfGainDb);

    // The bias alone must not count as signal, so its output is taken off again.
    const float dc = shapeSample (voice.bias, voice.shape);

    float preview[fitnessBlockSize];
    for (int j = 0; j < fitnessBlockSize; ++j)
    {
        const float v = drive * snapshot[j];
        const float p = processBiquad (peak, v);
        // Silence gives exactly 0 here, since the shaper then sees the bias alone. Drive and the
        // peaking filter come before the shaper and so change how hard it works; the shelf only
        // colours its result.
        const float s = shapeSample (p + voice.bias, voice.shape) - dc;
        preview[j] = processBiquad (shelf, s);
    }

    // Crest and brightness are both ratios, so a candidate gains practically nothing by merely
    // being louder.
    const auto out = measureSignal (preview);
    return fitnessFromScores (brightnessScore (out.brightness, inputBrightness),
                              compressionScore (out.crest, inputCrest),
                              goal);
}

// The corner is worked out by the caller, since the shelf's frequency and the sample rate are the
// same for the whole batch and only the gain differs.
PreviewVoice designPreview (const Genome& genome, int mode, double sampleRate, const ShelfCorner& corner) noexcept
{
    const auto voice = decodeGenome (genome, profileForMode (mode));

    // The same designs, at the same base rate, as the audio path uses for this voice.
    Biquad peak, shelf;
    designPeaking (peak, sampleRate, voice.peakFreq, 0.8f, voice.peakGainDb);
    designHighShelf (shelf, corner, voice.shelfGainDb);

    // Coefficients go in the order b0, b1, b2, a1, a2 for both filters; the lane layout copies
    // them by index, so this order carries through to the preview.
    return { voice.bias, voice.shape,
             { peak.b0, peak.b1, peak.b2, peak.a1, peak.a2 },
             { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2 } };
}

PreviewPlan layOutPreviews (const PreviewVoice* voices, int count) noexcept
{
    PreviewPlan plan;
    plan.count = std::min (count, maxPreviewCandidates);

    // Candidates whose shapes take the same blend share a register where they can, so that a
    // register computes one blend rather than both: the tanh blends first, then the others. A pass
    // is padded to whole registers by repeating its last candidate.
    plan.padded = (plan.count + previewCandidateStep - 1) / previewCandidateStep * previewCandidateStep;
    // Shapes 0.2, 0.9 and 0.4 give the order 0, 2, 1: within each group the candidates keep their
    // own order.
    int ordered = 0;
    for (const bool towardsTanh : { true, false })
        for (int i = 0; i < plan.count; ++i)
            if ((voices[i].shape < 0.5f) == towardsTanh)
                plan.order[ordered++] = i;
    // With no candidates padded is 0 as well, so order[-1] is not read.
    for (; ordered < plan.padded; ++ordered)
        plan.order[ordered] = plan.order[plan.count - 1];

    for (int lane = 0; lane < plan.padded; ++lane)
    {
        const auto& voice = voices[plan.order[lane]];
        plan.lanes.bias[lane] = voice.bias;
        plan.lanes.shape[lane] = voice.shape;
        for (int c = 0; c < 5; ++c)
        {
            // Indexed by coefficient first, so that one coefficient's values for neighbouring
            // lanes lie side by side.
            plan.lanes.peak[c][lane] = voice.peak[c];
            plan.lanes.shelf[c][lane] = voice.shelf[c];
        }
    }
    return plan;
}

PreviewPlan planPreviews (const Genome* genomes, int count, int mode, double sampleRate) noexcept
{
    // Must be the frequency evaluateFitness gives its shelf, or the two routes would score
    // different sounds.
    const auto corner = shelfCorner (sampleRate, 2500.0f);
    PreviewVoice voices[maxPreviewCandidates];
    const int designed = std::min (count, maxPreviewCandidates);
    for (int i = 0; i < designed; ++i)
        voices[i] = designPreview (genomes[i], mode, sampleRate, corner);
    return layOutPreviews (voices, designed);
}

void finishFitness (const PreviewPlan& plan, const PreviewProgress& progress, float inputCrest, float inputBrightness, float goal,
                    float* fitness) noexcept
{
    const auto scores = scorePreviews (plan, progress, inputCrest, inputBrightness);
    for (int i = 0; i < plan.count; ++i)
        fitness[i] = fitnessFromScores (scores.brightness[i], scores.compression[i], goal);
}

PreviewScores scorePreviews (const PreviewPlan& plan, const PreviewProgress& progress, float inputCrest,
                             float inputBrightness) noexcept
{
    PreviewScores scores;
    for (int lane = 0; lane < plan.count; ++lane)
    {
        // previous stays at 0, which does no harm because finish does not read it.
        const SignalSums measured { progress.sums.energy[lane], progress.sums.differenceEnergy[lane], progress.sums.peak[lane] };
        const auto out = measured.finish();
        // Undoes the grouping: with the order 0, 2, 1, the result of lane 1 belongs to candidate
        // 2. Padding lanes lie past plan.count and are not read.
        const int candidate = plan.order[lane];
        scores.brightness[candidate] = brightnessScore (out.brightness, inputBrightness);
        scores.compression[candidate] = compressionScore (out.crest, inputCrest);
    }
    return scores;
}

void evaluateFitnessLanes (const Genome* genomes, int count, int mode, float goal, float drive, const float* snapshot,
                           float inputCrest, float inputBrightness, double sampleRate, float* fitness,
                           InstructionSet instructions) noexcept
{
    for (int first = 0; first < count; first += maxPreviewCandidates)
    {
        // Passes all that remain and lets the plan cap them, so the step of this loop and that cap
        // must be the same number.
        const auto plan = planPreviews (genomes + first, count - first, mode, sampleRate);
        // New for each pass, so one batch's sums do not run into the next.
        PreviewProgress progress;
        continuePreviews (instructions, plan.lanes, plan.padded, drive, snapshot, fitnessBlockSize, progress);
        finishFitness (plan, progress, inputCrest, inputBrightness, goal, fitness + first);
    }
}
