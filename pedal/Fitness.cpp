#include "pedal/Fitness.h"

#include "pedal/LaneFilters.h"
#include "pedal/ShaperLanes.h"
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
                           float inputCrest, float inputBrightness, double sampleRate, float* fitness) noexcept
{
    // Two registers of four candidates each per pass; a short last pass repeats its last candidate.
    constexpr int perPass = 2 * numLanes;

    for (int first = 0; first < count; first += perPass)
    {
        // Candidates whose shapes take the same blend share a register where they can, so that a
        // register computes one blend rather than both: the tanh blends first, then the others.
        const int inPass = std::min (perPass, count - first);
        int order[perPass];
        int ordered = 0;
        for (const bool towardsTanh : { true, false })
            for (int i = first; i < first + inPass; ++i)
                if ((decodeGenome (genomes[i], profileForMode (mode)).shape < 0.5f) == towardsTanh)
                    order[ordered++] = i;

        alignas (16) float bias[perPass], shape[perPass];
        Biquad peak[perPass], shelf[perPass];

        for (int i = 0; i < perPass; ++i)
        {
            const auto voice = decodeGenome (genomes[order[std::min (i, inPass - 1)]], profileForMode (mode));
            bias[i] = voice.bias;
            shape[i] = voice.shape;
            designPeaking (peak[i], sampleRate, voice.peakFreq, 0.8f, voice.peakGainDb);
            designHighShelf (shelf[i], sampleRate, 2500.0f, voice.shelfGainDb);
        }

        const auto biasA = FloatLanes::load_aligned (bias), biasB = FloatLanes::load_aligned (bias + numLanes);
        const auto shapeA = FloatLanes::load_aligned (shape), shapeB = FloatLanes::load_aligned (shape + numLanes);
        const auto dcA = shapeLanes (biasA, shapeA), dcB = shapeLanes (biasB, shapeB);
        auto peakA = BiquadLanes::load (peak[0], peak[1], peak[2], peak[3]);
        auto peakB = BiquadLanes::load (peak[4], peak[5], peak[6], peak[7]);
        auto shelfA = BiquadLanes::load (shelf[0], shelf[1], shelf[2], shelf[3]);
        auto shelfB = BiquadLanes::load (shelf[4], shelf[5], shelf[6], shelf[7]);

        MeasureSums sums[perPass];
        alignas (16) float y[perPass];

        for (int j = 0; j < fitnessBlockSize; ++j)
        {
            const FloatLanes v (drive * snapshot[j]);
            shelfA.process (shapeLanes (peakA.process (v) + biasA, shapeA) - dcA).store_aligned (y);
            shelfB.process (shapeLanes (peakB.process (v) + biasB, shapeB) - dcB).store_aligned (y + numLanes);

            for (int i = 0; i < perPass; ++i)
                sums[i].add (y[i]);
        }

        for (int i = 0; i < inPass; ++i)
        {
            const auto out = sums[i].finish();
            fitness[order[i]] = fitnessFromScores (brightnessScore (out.brightness, inputBrightness),
                                                    compressionScore (out.crest, inputCrest),
                                                    goal);
        }
    }
}
