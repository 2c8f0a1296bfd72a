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

void StereoOversampler::reset() noexcept
{
    for (auto* path : { &upPaths[0], &upPaths[1], &downPaths[0], &downPaths[1] })
    {
        std::fill (std::begin (path->states), std::end (path->states), FloatLanes (0.0f));
        path->delayed = FloatLanes (0.0f);
    }
}
