#pragma once

#include <xsimd/xsimd.hpp>

// Four float lanes of the platform's baseline vector register: SSE2 on every x86-64, NEON on
// ARM. Named explicitly rather than taken from the compiler flags, so that a build with wider
// instruction sets switched on still runs the same four-lane code.
#if XSIMD_WITH_SSE2
using LaneArch = xsimd::sse2;
#elif XSIMD_WITH_NEON64
using LaneArch = xsimd::neon64;
#elif XSIMD_WITH_NEON
using LaneArch = xsimd::neon;
#else
#error "no baseline vector instruction set known for this platform"
#endif

using FloatLanes = xsimd::batch<float, LaneArch>;
using LaneMask = xsimd::batch_bool<float, LaneArch>;

constexpr int numLanes = 4;
static_assert (FloatLanes::size == numLanes, "the lane layouts below assume four float lanes");

// Lane patterns: each index names the source lane of that destination lane.
template <std::uint32_t L0, std::uint32_t L1, std::uint32_t L2, std::uint32_t L3>
inline FloatLanes permuteLanes (FloatLanes x) noexcept
{
    return xsimd::swizzle (x, xsimd::batch_constant<xsimd::batch<std::uint32_t, LaneArch>, L0, L1, L2, L3> {});
}

// A pair of channel values (the two lanes at p) in both halves of the register.
inline FloatLanes loadPairTwice (const float* p) noexcept
{
    return FloatLanes { p[0], p[1], p[0], p[1] };
}

inline LaneMask lowPairMask() noexcept
{
    return FloatLanes { 1.0f, 1.0f, 0.0f, 0.0f } != FloatLanes (0.0f);
}

// Lanes A0 and A1 of a followed by lanes B0 and B1 of b. On the filters' serial chains this is one
// shuffle where a lane select would take three instructions and a permute; the values are the same.
template <std::uint32_t A0, std::uint32_t A1, std::uint32_t B0, std::uint32_t B1>
inline FloatLanes joinPairs (FloatLanes a, FloatLanes b) noexcept
{
#if XSIMD_WITH_SSE2
    return _mm_shuffle_ps (a, b, _MM_SHUFFLE (B1, B0, A1, A0));
#else
    return xsimd::select (lowPairMask(), permuteLanes<A0, A1, A0, A1> (a), permuteLanes<B0, B1, B0, B1> (b));
#endif
}

// Values this close to zero become zero, and so does NaN, as the oversampler's own snapping does:
// filter memories then never decay through the slow denormal range.
inline FloatLanes snapToZero (FloatLanes x) noexcept
{
    const auto keep = (x < FloatLanes (-1.0e-8f)) || (x > FloatLanes (1.0e-8f));
    return xsimd::select (keep, x, FloatLanes (0.0f));
}

inline float laneValue (FloatLanes x, int lane) noexcept
{
    alignas (16) float values[numLanes];
    x.store_aligned (values);
    return values[lane];
}
