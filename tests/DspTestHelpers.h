/*
 * Gives the engine tests repeatable input, reference values and exact comparisons. The random
 * generator and filter response are computed here independently, so a test can predict what the
 * engine should hold. An engine is built with its settings, fed generated signals through run in
 * host-sized blocks, and its output compared bit for bit. Nothing is shared between calls except
 * the state inside the engine passed in.
 */
#pragma once

#include "framework/ExactlyEqual.h"
#include "pedal/Biquad.h"
#include "pedal/VivivurDezidoriDSP.h"

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

namespace dsptest
{
// The xorshift generator written out again from its definition, so that the engine's generator is
// checked against something it does not share code with.
struct ReferenceXorshift
{
    std::uint32_t state;

    // The shifts must stay in this order to give the same sequence. From state 1 the first step
    // gives 8193, then 8193 again, then 270369. A state of 0 stays 0 for ever.
    std::uint32_t step()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    // Keeps the low 24 bits, which a float holds exactly, so the result is at least 0 and stays
    // below 1.
    float uniform() { return static_cast<float> (static_cast<double> (step() & 0xFFFFFFu) / 16777216.0); }

    float normal()
    {
        // Four uniforms sum to a mean of 2 and a variance of 1/3; subtracting 2 and scaling by the
        // root of 3 gives mean 0, variance 1 and a range of about -3.46 to 3.46. The draws and
        // additions keep a fixed order, since another could round differently.
        const float u1 = uniform(), u2 = uniform(), u3 = uniform(), u4 = uniform();
        return ((u1 + u2) + u3 + u4 - 2.0f) * 1.7320508f;
    }

    void skip (int draws)
    {
        for (int i = 0; i < draws; ++i)
            step();
    }
};

inline std::uint32_t stateAfter (std::uint32_t state, int draws)
{
    ReferenceXorshift r { state };
    r.skip (draws);
    return r.state;
}

// Generator state of a freshly seeded population: 8 individuals x 5 genes x 4 draws.
inline std::uint32_t seededState (std::uint32_t seed)
{
    return stateAfter (seed, 8 * 5 * 4);
}

// Gain in dB of a biquad's transfer function at frequency, evaluated in double precision.
inline double magnitudeDb (const Biquad& f, double frequency, double sampleRate)
{
    const double w = 2.0 * 3.14159265358979323846 * frequency / sampleRate;
    // This stands for a one-sample delay at that frequency. At 0 Hz it is 1, so the gain becomes
    // (b0 + b1 + b2) / (1 + a1 + a2).
    const std::complex<double> zInv = std::polar (1.0, -w);
    const auto numerator = static_cast<double> (f.b0) + static_cast<double> (f.b1) * zInv + static_cast<double> (f.b2) * zInv * zInv;
    const auto denominator = 1.0 + static_cast<double> (f.a1) * zInv + static_cast<double> (f.a2) * zInv * zInv;
    return 20.0 * std::log10 (std::abs (numerator / denominator));
}

// Deterministic white noise in -amplitude .. amplitude, independent of the standard library.
inline std::vector<float> noise (int length, float amplitude, std::uint32_t seed = 12345u)
{
    std::vector<float> out (static_cast<size_t> (length));
    std::uint32_t s = seed;
    for (auto& x : out)
    {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 run from 0 to just under 2, so +amplitude itself is not
        // reached.
        x = amplitude * (static_cast<float> (s >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

inline std::vector<float> sine (int length, double frequency, double sampleRate, float amplitude)
{
    std::vector<float> out (static_cast<size_t> (length));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * frequency * static_cast<double> (i) / sampleRate));
    return out;
}

struct Settings
{
    float origin = 0.5f, variation = 0.5f, selection = 0.5f, fitness = 0.5f, mix = 1.0f;
    int mode = 0;
};

inline void applySettings (VivivurDezidoriDSP& engine, const Settings& s)
{
    // The order here is the engine's parameter index order. The last value is fixed at 1 because
    // Settings has no field for it.
    const float values[] = { s.origin, s.variation, s.selection, s.fitness, s.mix, static_cast<float> (s.mode), 1.0f };
    for (int i = 0; i < 7; ++i)
        engine.setParameter (i, values[i]);
}

inline std::unique_ptr<VivivurDezidoriDSP> makeEngine (double sampleRate, int blockSize, const Settings& s)
{
    auto engine = std::make_unique<VivivurDezidoriDSP>();
    engine->prepare (sampleRate, blockSize);
    applySettings (*engine, s);
    return engine;
}

// Runs the signal through the engine in host blocks of the given sizes (cycled), one signal per
// channel, and returns the processed channels.
inline std::vector<std::vector<float>> run (VivivurDezidoriDSP& engine, std::vector<std::vector<float>> channels,
                                            const std::vector<int>& hostBlocks)
{
    const int length = static_cast<int> (channels[0].size());
    const int numChannels = static_cast<int> (channels.size());
    size_t blockIndex = 0;
    for (int start = 0; start < length;)
    {
        // The last block is cut to what remains: 1000 samples with sizes 256 and 100 run as 256,
        // 100, 256, 100, 256, 32. The list must not be empty and its sizes must be positive, or
        // the loop would not advance.
        const int n = std::min (hostBlocks[blockIndex++ % hostBlocks.size()], length - start);
        juce::AudioBuffer<float> buffer (numChannels, n);
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, channels[static_cast<size_t> (c)].data() + start, n);
        engine.process (buffer);
        for (int c = 0; c < numChannels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, channels[static_cast<size_t> (c)].begin() + start);
        start += n;
    }
    return channels;
}

inline bool sameGenome (const Genome& a, const Genome& b)
{
    // Compares bits rather than values, so 0.0 and -0.0 count as different.
    for (int g = 0; g < Genome::numGenes; ++g)
        if (std::memcmp (&a.genes[g], &b.genes[g], sizeof (float)) != 0)
            return false;
    return true;
}

inline bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    // Sizes are compared first so that memcmp does not read past the shorter vector.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace dsptest
