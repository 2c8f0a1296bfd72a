#include "pedal/LaneFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

void StereoStateVariableFilter::setup (double sampleRate, float cutoffHz) noexcept
{
    // The same expressions and precisions as JUCE's filter: tan in double, the damping term of the
    // default resonance 1/sqrt 2 held as a float, h rounded from double.
    const auto resonance = static_cast<float> (1.0 / std::sqrt (2.0));
    const auto gain = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate));
    const auto r2 = static_cast<float> (1.0 / resonance);
    const auto norm = static_cast<float> (1.0 / (1.0 + r2 * gain + gain * gain));

    g = FloatLanes (gain);
    h = FloatLanes (norm);
    gPlusR2 = FloatLanes (gain + r2);
}

void StereoStateVariableFilter::reset() noexcept
{
    s1 = s2 = FloatLanes (0.0f);
}

//==============================================================================
StereoOversampler::StereoOversampler()
{
    // Two maximum-quality stages: the first, next to the base rate, with the narrower transition
    // band; each later stage 10 dB less stop-band attenuation.
    for (int n = 0; n < 2; ++n)
    {
        const float widthUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const float widthDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        setupPath (upPaths[n], widthUp, -90.0f + 10.0f * static_cast<float> (n));
        setupPath (downPaths[n], widthDown, -75.0f + 10.0f * static_cast<float> (n));
    }
}

void StereoOversampler::setupPath (Path& path, float transitionWidth, float stopbandDb)
{
    const auto design = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);

    // One list, direct path first, then the delayed path without its leading unit delay; the first
    // half (rounded up) counts as the direct path.
    std::vector<float> all;
    for (int i = 0; i < design.directPath.size(); ++i)
        all.push_back (design.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < design.delayedPath.size(); ++i)
        all.push_back (design.delayedPath.getObjectPointer (i)->coefficients[0]);

    const auto total = static_cast<int> (all.size());
    const int delayedStages = total / 2;
    const int directStages = total - delayedStages;
    jassert (directStages <= maxLaneStages);

    path.numStages = std::min (directStages, maxLaneStages);
    path.sharedStages = delayedStages;
    for (int k = 0; k < path.numStages; ++k)
    {
        const float direct = all[static_cast<size_t> (k)];
        const float delayed = k < delayedStages ? all[static_cast<size_t> (directStages + k)] : 0.0f;
        path.coefficients[k] = FloatLanes { direct, direct, delayed, delayed };
    }
    std::fill (std::begin (path.states), std::end (path.states), FloatLanes (0.0f));
}

void StereoOversampler::prepare (int maxBaseFrames)
{
    const auto frames = static_cast<size_t> (std::max (maxBaseFrames, 1));
    // Two floats of slack: the down stages store whole registers of which only a pair is kept.
    twiceRate.assign (2 * 2 * frames + 2, 0.0f);
    fourTimesRate.assign (4 * 2 * frames + 2, 0.0f);
    reset();
}

void StereoOversampler::reset() noexcept
{
    for (auto* path : { &upPaths[0], &upPaths[1], &downPaths[0], &downPaths[1] })
    {
        std::fill (std::begin (path->states), std::end (path->states), FloatLanes (0.0f));
        path->delayed = FloatLanes (0.0f);
    }
}

namespace
{
using namespace lanes_detail;

template <typename Cascade>
void upBlock (Cascade cascade, StereoOversampler::Path& path, const float* in, float* out, int inFrames) noexcept
{
    // Each input frame gives two output frames: the direct path's, then the delayed path's, which
    // is exactly the order of the register's lanes.
    for (int i = 0; i < inFrames; ++i)
        cascade.run (loadPairTwice (in + 2 * i)).store_unaligned (out + 4 * i);

    cascade.store (path);
}

template <typename Cascade>
void downBlock (Cascade cascade, StereoOversampler::Path& path, const float* in, float* out, int outFrames) noexcept
{
    auto delayed = path.delayed;
    const FloatLanes half (0.5f);

    // Two input frames fill the register: the even one feeds the direct path, the odd one the
    // delayed path, whose output is heard one frame later. Lanes 2 and 3 of each store land on
    // the next output frame, which the next step overwrites.
    for (int i = 0; i < outFrames; ++i)
    {
        const auto result = cascade.run (FloatLanes::load_unaligned (in + 4 * i));
        ((delayed + result) * half).store_unaligned (out + 2 * i);
        delayed = permuteLanes<2, 3, 2, 3> (result);
    }

    path.delayed = delayed;
    cascade.store (path);
}

// Runs a block with the cascade unrolled for the stage counts this oversampler's designs give, or
// with the general one for any other.
template <typename Block>
void withCascade (StereoOversampler::Path& path, Block&& block) noexcept
{
    if (FixedCascade<4, 3>::fits (path))
        block (FixedCascade<4, 3> (path));
    else if (FixedCascade<3, 3>::fits (path))
        block (FixedCascade<3, 3> (path));
    else if (FixedCascade<3, 2>::fits (path))
        block (FixedCascade<3, 2> (path));
    else if (FixedCascade<2, 2>::fits (path))
        block (FixedCascade<2, 2> (path));
    else
        block (AnyCascade (path));
}
} // namespace

void StereoOversampler::upStage (Path& path, const float* in, float* out, int frames) noexcept
{
    withCascade (path, [&] (auto cascade) { upBlock (cascade, path, in, out, frames); });
}

void StereoOversampler::downStage (Path& path, const float* in, float* out, int frames) noexcept
{
    withCascade (path, [&] (auto cascade) { downBlock (cascade, path, in, out, frames); });
}

float* StereoOversampler::up (const float* baseFrames, int n) noexcept
{
    upStage (upPaths[0], baseFrames, twiceRate.data(), n);
    upStage (upPaths[1], twiceRate.data(), fourTimesRate.data(), 2 * n);
    return fourTimesRate.data();
}

void StereoOversampler::down (float* baseFrames, int n) noexcept
{
    downStage (downPaths[1], fourTimesRate.data(), twiceRate.data(), 2 * n);
    downStage (downPaths[0], twiceRate.data(), baseFrames, n);
}
