#pragma once

#include "pedal/Lanes.h"

// The waveshaper on four values at once, each lane with its own shape: within 4e-7 of shapeSample
// for inputs -30..30 and shapes 0..1. The exponentials are xsimd's (about one ulp) instead of the C
// library's, and tanh is formed from one of them, which keeps its absolute error as small; the
// clamp, the blends and the clipper's square roots and division are the same float operations in
// the same order. A blend that no lane's shape selects is not computed.
inline FloatLanes shapeLanes (FloatLanes x, FloatLanes shape) noexcept
{
    const FloatLanes one (1.0f);
    const auto u = xsimd::min (xsimd::max (x, FloatLanes (-30.0f)), FloatLanes (30.0f));

    // One exponential serves both sides of the asymmetric curve.
    const auto rising = u >= FloatLanes (0.0f);
    const auto e = xsimd::exp (xsimd::select (rising, -u, FloatLanes (0.75f) * u));
    const auto a = xsimd::select (rising, one - e, FloatLanes (-0.9f) * (one - e));

    const auto towardsTanh = shape < FloatLanes (0.5f);
    FloatLanes result = a;

    if (xsimd::any (towardsTanh))
    {
        // tanh |u| = (1 - E) / (1 + E) with E = exp (-2 |u|), given the sign of u.
        const auto magnitude = xsimd::abs (u);
        const auto twiceDecay = xsimd::exp (FloatLanes (-2.0f) * magnitude);
        const auto t = xsimd::copysign ((one - twiceDecay) / (one + twiceDecay), u);
        result = t + (a - t) * (FloatLanes (2.0f) * shape);
    }

    if (! xsimd::all (towardsTanh))
    {
        const auto q = u / xsimd::sqrt (xsimd::sqrt ((u * u) * (u * u) + one));
        result = xsimd::select (towardsTanh, result, a + (q - a) * ((shape - FloatLanes (0.5f)) * FloatLanes (2.0f)));
    }

    return result;
}
