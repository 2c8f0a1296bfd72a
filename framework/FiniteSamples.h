#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// A host can hand over samples that are not numbers (a broken plug-in earlier in the chain, a damaged
// file). Such a sample is heard as silence: anything that reads it takes this first.
inline float finiteOrSilence (float sample) noexcept
{
    return std::isfinite (sample) ? sample : 0.0f;
}

// Silences, in place, every sample that is infinite or not a number.
inline void silenceNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = finiteOrSilence (samples[i]);
}

// True when no sample is infinite or not a number. Infinities and NaNs are the only floats whose
// exponent bits are all ones; testing the bits keeps the loop free of branches, so it vectorises.
inline bool allFinite (const float* samples, int numSamples) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    std::uint32_t nonFinite = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof bits);
        nonFinite |= (bits & exponentBits) == exponentBits ? 1u : 0u;
    }
    return nonFinite == 0;
}
