#pragma once

// Five coefficients normalised by a0, and the two state values of the transposed direct form II.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;
};

inline float processBiquad (Biquad& f, float in) noexcept
{
    const float out = f.b0 * in + f.z1;
    f.z1 = f.b1 * in - f.a1 * out + f.z2;
    f.z2 = f.b2 * in - f.a2 * out;
    return out;
}
