#pragma once

#include "pedal/Lanes.h"

// e^x for x from -87 to 0, about one ulp: the classic single-precision reduction by ln 2 and
// polynomial, without the range checks of a general exponential, since the shaper's clamped input
// never leaves this range. Any register width gives every lane the same result.
template <typename Lanes>
inline Lanes expNonPositive (Lanes x) noexcept
{
    // Rounds x / ln 2 to the nearest integer: adding and taking away 1.5 x 2^23 leaves no fraction.
    const Lanes shifter (12582912.0f);
    const auto k = (x * Lanes (1.44269504088896341f) + shifter) - shifter;
    auto r = x - k * Lanes (0.693359375f);
    r = r - k * Lanes (-2.12194440e-4f);

    auto p = Lanes (1.9875691500e-4f);
    p = p * r + Lanes (1.3981999507e-3f);
    p = p * r + Lanes (8.3334519073e-3f);
    p = p * r + Lanes (4.1665795894e-2f);
    p = p * r + Lanes (1.6666665459e-1f);
    p = p * r + Lanes (5.0000001201e-1f);
    const auto y = p * (r * r) + r + Lanes (1.0f);

    // 2^k built from its exponent bits.
    const auto exponent = (xsimd::to_int (k) + xsimd::batch<std::int32_t, typename Lanes::arch_type> (127)) << 23;
    return y * xsimd::bitwise_cast<Lanes> (exponent);
}

// The waveshaper on a register of values at once, each lane with its own shape: within 4e-7 of shapeSample
// for inputs -30..30 and shapes 0..1. The exponentials are expNonPositive (about one ulp) instead of
// the C library's, and tanh is formed from one of them, which keeps its absolute error as small; the
// clamp, the blends and the clipper's square roots and division are the same float operations in
// the same order. A blend that no lane's shape selects is not computed. Any register width and any
// mix of shapes in a register gives every lane the same result.
template <typename Lanes>
inline Lanes shapeLanes (Lanes x, Lanes shape) noexcept
{
    const Lanes one (1.0f);
    const auto u = xsimd::min (xsimd::max (x, Lanes (-30.0f)), Lanes (30.0f));

    // One exponential serves both sides of the asymmetric curve.
    const auto rising = u >= Lanes (0.0f);
    const auto e = expNonPositive (xsimd::select (rising, -u, Lanes (0.75f) * u));
    const auto a = xsimd::select (rising, one - e, Lanes (-0.9f) * (one - e));

    // tanh |u| = (1 - E) / (1 + E) with E = exp (-2 |u|), given the sign of u, blended from tanh at
    // shape 0 towards a; the clipper u / (u^4 + 1)^(1/4), blended from a towards it above 0.5.
    const auto towardsTanh = shape < Lanes (0.5f);
    const auto twiceDecay = [u] { return expNonPositive (Lanes (-2.0f) * xsimd::abs (u)); };
    const auto clipperRoot = [u, one] { return xsimd::sqrt (xsimd::sqrt ((u * u) * (u * u) + one)); };
    const auto tanhBlend = [u, a, shape] (Lanes magnitude)
    {
        const auto t = xsimd::copysign (magnitude, u);
        return t + (a - t) * (Lanes (2.0f) * shape);
    };
    const auto clipperBlend = [a, shape] (Lanes q) { return a + (q - a) * ((shape - Lanes (0.5f)) * Lanes (2.0f)); };

    if (xsimd::all (towardsTanh))
    {
        const auto decay = twiceDecay();
        return tanhBlend ((one - decay) / (one + decay));
    }
    if (! xsimd::any (towardsTanh))
        return clipperBlend (u / clipperRoot());

    // Both blends in one register: one division serves the lanes of both.
    const auto decay = twiceDecay();
    const auto ratio = xsimd::select (towardsTanh, one - decay, u) / xsimd::select (towardsTanh, one + decay, clipperRoot());
    return xsimd::select (towardsTanh, tanhBlend (ratio), clipperBlend (ratio));
}
