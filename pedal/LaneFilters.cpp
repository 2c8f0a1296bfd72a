#include "pedal/LaneFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

void StereoStateVariableFilter::setup (double sampleRate, float cutoffHz, Type newType) noexcept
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
    type = newType;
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
        setupPath (stages[n].upPath, widthUp, -90.0f + 10.0f * static_cast<float> (n));
        setupPath (stages[n].downPath, widthDown, -75.0f + 10.0f * static_cast<float> (n));
    }
}

void StereoOversampler::setupPath (Stage::Path& path, float transitionWidth, float stopbandDb)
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

    path.coefficients.clear();
    for (int k = 0; k < directStages; ++k)
    {
        const float direct = all[static_cast<size_t> (k)];
        const float delayed = k < delayedStages ? all[static_cast<size_t> (directStages + k)] : 0.0f;
        path.coefficients.push_back (FloatLanes { direct, direct, delayed, delayed });
    }
    path.states.assign (path.coefficients.size(), FloatLanes (0.0f));
    path.sharedStages = delayedStages;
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
    for (auto& stage : stages)
        for (auto* path : { &stage.upPath, &stage.downPath })
        {
            std::fill (path->states.begin(), path->states.end(), FloatLanes (0.0f));
            path->delayed = FloatLanes (0.0f);
        }
}

FloatLanes StereoOversampler::runPath (Stage::Path& path, FloatLanes input) noexcept
{
    const auto numStages = path.coefficients.size();
    const auto shared = static_cast<size_t> (path.sharedStages);

    for (size_t k = 0; k < shared; ++k)
    {
        const auto alpha = path.coefficients[k];
        const auto output = alpha * input + path.states[k];
        path.states[k] = input - alpha * output;
        input = output;
    }

    // The direct path's extra allpass; the delayed lanes pass through and keep a silent memory.
    const auto direct = lowPairMask();
    for (size_t k = shared; k < numStages; ++k)
    {
        const auto alpha = path.coefficients[k];
        const auto output = alpha * input + path.states[k];
        path.states[k] = xsimd::select (direct, input - alpha * output, FloatLanes (0.0f));
        input = xsimd::select (direct, output, input);
    }

    return input;
}

void StereoOversampler::snapStates (Stage::Path& path) noexcept
{
    for (auto& state : path.states)
        state = snapToZero (state);
}

void StereoOversampler::upStage (Stage& stage, const float* in, float* out, int inFrames) noexcept
{
    // Each input frame gives two output frames: the direct path's, then the delayed path's, which
    // is exactly the order of the register's lanes.
    for (int i = 0; i < inFrames; ++i)
        runPath (stage.upPath, loadPairTwice (in + 2 * i)).store_unaligned (out + 4 * i);

    snapStates (stage.upPath);
}

void StereoOversampler::downStage (Stage& stage, const float* in, float* out, int outFrames) noexcept
{
    auto& path = stage.downPath;
    auto delayed = path.delayed;
    const FloatLanes half (0.5f);

    // Two input frames fill the register: the even one feeds the direct path, the odd one the
    // delayed path, whose output is heard one frame later.
    for (int i = 0; i < outFrames; ++i)
    {
        const auto result = runPath (path, FloatLanes::load_unaligned (in + 4 * i));
        ((delayed + result) * half).store_unaligned (out + 2 * i);
        delayed = permuteLanes<2, 3, 2, 3> (result);
    }

    path.delayed = delayed;
    snapStates (path);
}

float* StereoOversampler::up (const float* baseFrames, int n) noexcept
{
    upStage (stages[0], baseFrames, twiceRate.data(), n);
    upStage (stages[1], twiceRate.data(), fourTimesRate.data(), 2 * n);
    return fourTimesRate.data();
}

void StereoOversampler::down (float* baseFrames, int n) noexcept
{
    downStage (stages[1], fourTimesRate.data(), twiceRate.data(), 2 * n);
    downStage (stages[0], twiceRate.data(), baseFrames, n);
}
