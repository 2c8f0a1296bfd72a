#include "pedal/VoiceDesign.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;

float lerp (float low, float high, float t) noexcept
{
    return (high - low) * t + low;
}

// The designs take their sines, cosines and powers in double precision, rounded once to float: the
// correctly rounded result, which every C library gives. The float versions differ between C
// libraries by a unit in the last place for about one argument in a hundred, enough for the Linux
// and the Windows plug-in to sound measurably apart on heavily driven edges.
float sine (float x) noexcept { return static_cast<float> (std::sin (static_cast<double> (x))); }
float cosine (float x) noexcept { return static_cast<float> (std::cos (static_cast<double> (x))); }
float power (float base, float exponent) noexcept
{
    return static_cast<float> (std::pow (static_cast<double> (base), static_cast<double> (exponent)));
}
} // namespace

VoiceSettings decodeGenome (const Genome& genome, const ModeProfile& profile) noexcept
{
    VoiceSettings voice;
    voice.shape = lerp (profile.shapeLow, profile.shapeHigh, genome.genes[0]);
    // The same bias range in every mode: the asymmetry is the search's, not the mode's.
    voice.bias = (genome.genes[1] - 0.5f) * 0.7f;
    // An exponential sweep, so equal gene steps are equal musical intervals.
    voice.peakFreq = profile.peakFreqLow * power (profile.peakFreqHigh / profile.peakFreqLow, genome.genes[2]);
    voice.peakGainDb = lerp (profile.peakGainLow, profile.peakGainHigh, genome.genes[3]);
    voice.shelfGainDb = lerp (profile.shelfGainLow, profile.shelfGainHigh, genome.genes[4]);
    return voice;
}

void designPeaking (Biquad& filter, double sampleRate, float frequency, float q, float gainDb) noexcept
{
    const float A = power (10.0f, gainDb / 40.0f);
    const float w0 = frequency * twoPi / static_cast<float> (sampleRate);
    const float alpha = sine (w0) / (2.0f * q);
    const float a0 = 1.0f + alpha / A;

    filter.b0 = (1.0f + alpha * A) / a0;
    filter.b1 = -2.0f * cosine (w0) / a0;
    filter.b2 = (1.0f - alpha * A) / a0;
    filter.a1 = filter.b1;
    filter.a2 = (1.0f - alpha / A) / a0;
}

void designHighShelf (Biquad& filter, double sampleRate, float frequency, float gainDb) noexcept
{
    const float A = power (10.0f, gainDb / 40.0f);
    const float w0 = frequency * twoPi / static_cast<float> (sampleRate);
    const float c = cosine (w0);
    const float k = sine (w0) * 0.5f * 1.4142135f * (2.0f * std::sqrt (A));
    const float a0 = (A + 1.0f) - (A - 1.0f) * c + k;

    filter.b0 = A * ((A + 1.0f) + (A - 1.0f) * c + k) / a0;
    filter.b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c) / a0;
    filter.b2 = A * ((A + 1.0f) + (A - 1.0f) * c - k) / a0;
    filter.a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c) / a0;
    filter.a2 = ((A + 1.0f) - (A - 1.0f) * c - k) / a0;
}

float shapeSample (float x, float shape) noexcept
{
    const float u = std::clamp (x, -30.0f, 30.0f);

    // Saturates at +1 but only at -0.9, and leaves zero more steeply upwards than downwards:
    // the drive's asymmetry.
    const float a = u >= 0.0f ? 1.0f - std::exp (-u)
                              : -0.9f * (1.0f - std::exp (0.75f * u));

    if (shape < 0.5f)
    {
        const float t = std::tanh (u);
        return t + (a - t) * (2.0f * shape);
    }

    const float q = u / std::sqrt (std::sqrt ((u * u) * (u * u) + 1.0f));
    return a + (q - a) * ((shape - 0.5f) * 2.0f);
}
