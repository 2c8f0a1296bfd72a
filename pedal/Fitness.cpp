#include "pedal/Fitness.h"

#include "pedal/PreviewLanes.h"
#include "pedal/VoiceDesign.h"

#include <algorithm>
#include <cmath>

namespace
{
// The running sums of a measurement, fed one sample at a time in time order.
struct MeasureSums
{
    double energy = 0.0;
    double differenceEnergy = 0.0;
    float peak = 0.0f;
    float previous = 0.0f; // the block starts from silence, so its first sample counts as a step

    void add (float x) noexcept
    {
        energy += static_cast<double> (x) * static_cast<double> (x);
        const float difference = x - previous;
        differenceEnergy += static_cast<double> (difference) * static_cast<double> (difference);
        peak = std::max (peak, std::abs (x));
        previous = x;
    }

    SignalMeasures finish() const noexcept
    {
        SignalMeasures measures;
        measures.rms = static_cast<float> (std::sqrt (energy / static_cast<double> (fitnessBlockSize)));
        measures.peak = peak;
        measures.crest = peak / (measures.rms + 1.0e-9f);
        measures.brightness = static_cast<float> (differenceEnergy / (energy + 1.0e-12));
        return measures;
    }
};
} // namespace

SignalMeasures measureSignal (const float* block) noexcept
{
    MeasureSums sums;
    for (int j = 0; j < fitnessBlockSize; ++j)
        sums.add (block[j]);
    return sums.finish();
}

float brightnessScore (float outputBrightness, float inputBrightness) noexcept
{
    const float ratio = (outputBrightness + 1.0e-9f) / (inputBrightness + 1.0e-9f);
    return std::clamp (0.5f + 0.25f * std::log2 (ratio), 0.0f, 1.0f);
}

float compressionScore (float outputCrest, float inputCrest) noexcept
{
    // The 0.2 allowance keeps an output that is exactly as peaky as the input above zero.
    return std::clamp (1.0f - (outputCrest - 1.0f) / ((inputCrest - 1.0f) + 0.2f), 0.0f, 1.0f);
}

float fitnessFromScores (float brightness, float compression, float goal) noexcept
{
    const float brightnessGoal = 0.25f + 0.55f * goal;
    const float compressionGoal = 0.8f - 0.5f * goal;
    const float db = brightness - brightnessGoal;
    const float dc = compression - compressionGoal;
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
        const float s = shapeSample (p + voice.bias, voice.shape) - dc;
        preview[j] = processBiquad (shelf, s);
    }

    const auto out = measureSignal (preview);
    return fitnessFromScores (brightnessScore (out.brightness, inputBrightness),
                              compressionScore (out.crest, inputCrest),
                              goal);
}

void evaluateFitnessLanes (const Genome* genomes, int count, int mode, float goal, float drive, const float* snapshot,
                           float inputCrest, float inputBrightness, double sampleRate, float* fitness,
                           InstructionSet instructions) noexcept
{
    const auto& profile = profileForMode (mode);
    const auto corner = shelfCorner (sampleRate, 2500.0f);

    for (int first = 0; first < count; first += maxPreviewCandidates)
    {
        const int inPass = std::min (maxPreviewCandidates, count - first);
        VoiceSettings voices[maxPreviewCandidates];
        for (int i = 0; i < inPass; ++i)
            voices[i] = decodeGenome (genomes[first + i], profile);

        // Candidates whose shapes take the same blend share a register where they can, so that a
        // register computes one blend rather than both: the tanh blends first, then the others. A
        // pass is padded to whole registers by repeating its last candidate.
        const int padded = (inPass + previewCandidateStep - 1) / previewCandidateStep * previewCandidateStep;
        int order[maxPreviewCandidates];
        int ordered = 0;
        for (const bool towardsTanh : { true, false })
            for (int i = 0; i < inPass; ++i)
                if ((voices[i].shape < 0.5f) == towardsTanh)
                    order[ordered++] = i;
        for (; ordered < padded; ++ordered)
            order[ordered] = order[inPass - 1];

        PreviewVoices lanes;
        for (int lane = 0; lane < padded; ++lane)
        {
            const auto& voice = voices[order[lane]];
            lanes.bias[lane] = voice.bias;
            lanes.shape[lane] = voice.shape;

            // The same designs, at the same base rate, as the audio path uses for this voice.
            Biquad peak, shelf;
            designPeaking (peak, sampleRate, voice.peakFreq, 0.8f, voice.peakGainDb);
            designHighShelf (shelf, corner, voice.shelfGainDb);
            const float peakCoefficients[5] = { peak.b0, peak.b1, peak.b2, peak.a1, peak.a2 };
            const float shelfCoefficients[5] = { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2 };
            for (int c = 0; c < 5; ++c)
            {
                lanes.peak[c][lane] = peakCoefficients[c];
                lanes.shelf[c][lane] = shelfCoefficients[c];
            }
        }

        PreviewSums sums;
        runPreviews (instructions, lanes, padded, drive, snapshot, sums);

        for (int lane = 0; lane < inPass; ++lane)
        {
            const MeasureSums measured { sums.energy[lane], sums.differenceEnergy[lane], sums.peak[lane] };
            const auto out = measured.finish();
            fitness[first + order[lane]] = fitnessFromScores (brightnessScore (out.brightness, inputBrightness),
                                                              compressionScore (out.crest, inputCrest),
                                                              goal);
        }
    }
}
