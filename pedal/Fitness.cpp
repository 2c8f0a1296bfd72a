#include "pedal/Fitness.h"

#include "pedal/VoiceDesign.h"

#include <algorithm>
#include <cmath>

SignalMeasures measureSignal (const float* block) noexcept
{
    double energy = 0.0;
    double differenceEnergy = 0.0;
    float peak = 0.0f;
    float previous = 0.0f; // the block starts from silence, so its first sample counts as a step

    for (int j = 0; j < fitnessBlockSize; ++j)
    {
        const float x = block[j];
        energy += static_cast<double> (x) * static_cast<double> (x);
        const float difference = x - previous;
        differenceEnergy += static_cast<double> (difference) * static_cast<double> (difference);
        peak = std::max (peak, std::abs (x));
        previous = x;
    }

    SignalMeasures measures;
    measures.rms = static_cast<float> (std::sqrt (energy / static_cast<double> (fitnessBlockSize)));
    measures.peak = peak;
    measures.crest = peak / (measures.rms + 1.0e-9f);
    measures.brightness = static_cast<float> (differenceEnergy / (energy + 1.0e-12));
    return measures;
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
