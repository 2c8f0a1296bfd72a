#pragma once

// The preview loop for one register type; included only by the files that build it for an
// instruction set, each with its own compiler settings.

#include "pedal/LaneFilters.h"
#include "pedal/PreviewLanes.h"
#include "pedal/ShaperLanes.h"

namespace preview_kernel
{
// Each lane's energy and difference energy, in double lanes: the low and the high half of the
// float register.
template <typename Arch>
struct DoubleHalves
{
    xsimd::batch<double, Arch> low, high;
};

// Through memory for any register type without a direct conversion below.
template <typename Arch>
DoubleHalves<Arch> widen (xsimd::batch<float, Arch> x) noexcept
{
    constexpr std::size_t width = xsimd::batch<float, Arch>::size;
    alignas (64) float single[width];
    alignas (64) double both[width];
    x.store_aligned (single);
    for (std::size_t i = 0; i < width; ++i)
        both[i] = static_cast<double> (single[i]);
    return { xsimd::batch<double, Arch>::load_aligned (both), xsimd::batch<double, Arch>::load_aligned (both + width / 2) };
}

#if XSIMD_WITH_SSE2
inline DoubleHalves<xsimd::sse2> widen (xsimd::batch<float, xsimd::sse2> x) noexcept
{
    const __m128 v = x;
    return { _mm_cvtps_pd (v), _mm_cvtps_pd (_mm_movehl_ps (v, v)) };
}
#endif

#if XSIMD_WITH_AVX2
inline DoubleHalves<xsimd::avx2> widen (xsimd::batch<float, xsimd::avx2> x) noexcept
{
    const __m256 v = x;
    return { _mm256_cvtps_pd (_mm256_castps256_ps128 (v)), _mm256_cvtps_pd (_mm256_extractf128_ps (v, 1)) };
}
#endif

// One register of candidates: their voices, filters and measureSignal's sums.
template <typename Arch>
struct Candidates
{
    using Lanes = xsimd::batch<float, Arch>;
    static constexpr int width = static_cast<int> (Lanes::size);

    Lanes bias, shape, dc;
    BiquadRegister<Lanes> peak, shelf;
    DoubleHalves<Arch> energy, differenceEnergy;
    Lanes peakLevel = Lanes (0.0f);
    Lanes previous = Lanes (0.0f); // the block starts from silence, so its first sample counts as a step

    void resume (const PreviewVoices& voices, const PreviewProgress& progress, int first) noexcept
    {
        const auto load = [first] (const float* values) { return Lanes::load_aligned (values + first); };
        const auto filter = [&load] (const float (&c)[5][maxPreviewCandidates], const float* z1, const float* z2)
        {
            return BiquadRegister<Lanes> { load (c[0]), load (c[1]), load (c[2]), load (c[3]), load (c[4]), load (z1), load (z2) };
        };
        bias = load (voices.bias);
        shape = load (voices.shape);
        // The bias alone must not count as signal, so its output is taken off again.
        dc = shapeLanes (bias, shape);
        peak = filter (voices.peak, progress.peakZ1, progress.peakZ2);
        shelf = filter (voices.shelf, progress.shelfZ1, progress.shelfZ2);
        constexpr int half = width / 2;
        using Doubles = xsimd::batch<double, Arch>;
        energy = { Doubles::load_aligned (progress.sums.energy + first), Doubles::load_aligned (progress.sums.energy + first + half) };
        differenceEnergy = { Doubles::load_aligned (progress.sums.differenceEnergy + first),
                             Doubles::load_aligned (progress.sums.differenceEnergy + first + half) };
        peakLevel = load (progress.sums.peak);
        previous = load (progress.previous);
    }

    void run (Lanes drivenInput) noexcept
    {
        const auto y = shelf.process (shapeLanes (peak.process (drivenInput) + bias, shape) - dc);

        // measureSignal's sums: squares in double, the difference taken in float first.
        const auto wide = widen (y);
        const auto step = widen (y - previous);
        energy.low += wide.low * wide.low;
        energy.high += wide.high * wide.high;
        differenceEnergy.low += step.low * step.low;
        differenceEnergy.high += step.high * step.high;
        // As std::max (peak, |y|) picks: the new value only when it is greater.
        const auto magnitude = xsimd::abs (y);
        peakLevel = xsimd::select (peakLevel < magnitude, magnitude, peakLevel);
        previous = y;
    }

    void store (PreviewProgress& progress, int first) const noexcept
    {
        constexpr int half = width / 2;
        peak.z1.store_aligned (progress.peakZ1 + first);
        peak.z2.store_aligned (progress.peakZ2 + first);
        shelf.z1.store_aligned (progress.shelfZ1 + first);
        shelf.z2.store_aligned (progress.shelfZ2 + first);
        previous.store_aligned (progress.previous + first);
        energy.low.store_aligned (progress.sums.energy + first);
        energy.high.store_aligned (progress.sums.energy + first + half);
        differenceEnergy.low.store_aligned (progress.sums.differenceEnergy + first);
        differenceEnergy.high.store_aligned (progress.sums.differenceEnergy + first + half);
        peakLevel.store_aligned (progress.sums.peak + first);
    }
};

// Registers of candidates side by side, sample by sample, so that each filter's wait for its
// previous sample is filled with the other registers' work.
template <typename Arch, int registers>
void previewPass (const PreviewVoices& voices, int first, float drive, const float* samples, int numSamples,
                  PreviewProgress& progress) noexcept
{
    using Lanes = xsimd::batch<float, Arch>;
    constexpr int width = Candidates<Arch>::width;

    Candidates<Arch> lanes[static_cast<std::size_t> (registers)];
    for (int r = 0; r < registers; ++r)
        lanes[r].resume (voices, progress, first + r * width);

    for (int j = 0; j < numSamples; ++j)
    {
        const Lanes v (drive * samples[j]);
        for (auto& candidates : lanes)
            candidates.run (v);
    }

    for (int r = 0; r < registers; ++r)
        lanes[r].store (progress, first + r * width);
}

template <typename Arch>
void continuePreviews (const PreviewVoices& voices, int count, float drive, const float* samples, int numSamples,
                       PreviewProgress& progress) noexcept
{
    constexpr int width = Candidates<Arch>::width;
    constexpr int perPass = 2 * width;

    int first = 0;
    for (; first + perPass <= count; first += perPass)
        previewPass<Arch, 2> (voices, first, drive, samples, numSamples, progress);
    for (; first < count; first += width)
        previewPass<Arch, 1> (voices, first, drive, samples, numSamples, progress);
}
} // namespace preview_kernel
