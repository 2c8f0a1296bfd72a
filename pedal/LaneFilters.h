#pragma once

#include "pedal/Biquad.h"
#include "pedal/Lanes.h"

#include <cstddef>
#include <vector>

// The engine's serial filters with their independent copies in vector lanes: the two channels of
// the audio path, or four of a population's eight candidates in the fitness preview. Each lane runs
// the same float operations in the same order as the one-channel form it replaces, so every lane is
// bit-identical to it; only the number of instructions changes.

// Biquads in transposed direct form II, one per lane of a register of any width, exactly as
// processBiquad runs them.
template <typename Lanes>
struct BiquadRegister
{
    Lanes b0, b1, b2, a1, a2, z1, z2;

    Lanes process (Lanes in) noexcept
    {
        const auto out = b0 * in + z1;
        z1 = b1 * in - a1 * out + z2;
        z2 = b2 * in - a2 * out;
        return out;
    }
};

// Four biquads in the baseline register.
struct BiquadLanes : BiquadRegister<FloatLanes>
{
    // Lane i takes filter i's coefficients and memory.
    static BiquadLanes load (const Biquad& f0, const Biquad& f1, const Biquad& f2, const Biquad& f3) noexcept
    {
        return { { FloatLanes { f0.b0, f1.b0, f2.b0, f3.b0 }, FloatLanes { f0.b1, f1.b1, f2.b1, f3.b1 },
                   FloatLanes { f0.b2, f1.b2, f2.b2, f3.b2 }, FloatLanes { f0.a1, f1.a1, f2.a1, f3.a1 },
                   FloatLanes { f0.a2, f1.a2, f2.a2, f3.a2 }, FloatLanes { f0.z1, f1.z1, f2.z1, f3.z1 },
                   FloatLanes { f0.z2, f1.z2, f2.z2, f3.z2 } } };
    }

    // The two channels' filters in lanes 0 and 1, repeated in lanes 2 and 3.
    static BiquadLanes loadChannels (const Biquad& left, const Biquad& right) noexcept
    {
        return load (left, right, left, right);
    }

    // Hands the memories of lanes 0 and 1 back to the channels' filters.
    void storeChannelStates (Biquad& left, Biquad& right) const noexcept
    {
        left.z1 = laneValue (z1, 0);
        left.z2 = laneValue (z2, 0);
        right.z1 = laneValue (z1, 1);
        right.z2 = laneValue (z2, 1);
    }
};

// Two channels of the topology-preserving state-variable filter (resonance 1/sqrt 2) in lanes 0
// and 1, repeated in lanes 2 and 3. Coefficients, operations and their order are those of JUCE's
// StateVariableTPTFilter called per sample, so each channel is bit-identical to it; there is no
// per-sample channel lookup or type switch.
struct StereoStateVariableFilter
{
    void setup (double sampleRate, float cutoffHz) noexcept;
    void reset() noexcept;

    // One step of the filter, giving its low-pass or its high-pass output. Hot loops run a local
    // copy, so that its memory stays in registers.
    FloatLanes lowPass (FloatLanes x) noexcept { return step (x).lowPass; }
    FloatLanes highPass (FloatLanes x) noexcept { return step (x).highPass; }

    FloatLanes g = FloatLanes (0.0f), h = FloatLanes (0.0f), gPlusR2 = FloatLanes (0.0f);
    FloatLanes s1 = FloatLanes (0.0f), s2 = FloatLanes (0.0f);

    struct Outputs
    {
        FloatLanes lowPass, highPass;
    };

    Outputs step (FloatLanes x) noexcept
    {
        const auto yHP = h * (x - s1 * gPlusR2 - s2);
        const auto yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const auto yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return { yLP, yHP };
    }
};

// A low-pass and a high-pass state-variable filter in series, both channels, in one register: lanes
// 0 and 1 low-pass the newest frame while lanes 2 and 3 high-pass the low-pass output of the frame
// before. Each filter's lanes run exactly the operations of its StereoStateVariableFilter, so the
// pair is bit-identical to running one filter after the other, with half the instructions.
struct SeriesFilterLanes
{
    static SeriesFilterLanes join (const StereoStateVariableFilter& lowPass, const StereoStateVariableFilter& highPass) noexcept
    {
        const auto low = lowPairMask();
        SeriesFilterLanes pair;
        pair.filter.g = xsimd::select (low, lowPass.g, highPass.g);
        pair.filter.h = xsimd::select (low, lowPass.h, highPass.h);
        pair.filter.gPlusR2 = xsimd::select (low, lowPass.gPlusR2, highPass.gPlusR2);
        pair.filter.s1 = xsimd::select (low, lowPass.s1, highPass.s1);
        pair.filter.s2 = xsimd::select (low, lowPass.s2, highPass.s2);
        return pair;
    }

    // Hands the memories back, each filter's to lanes 0 and 1 and repeated in 2 and 3.
    void split (StereoStateVariableFilter& lowPass, StereoStateVariableFilter& highPass) const noexcept
    {
        lowPass.s1 = permuteLanes<0, 1, 0, 1> (filter.s1);
        lowPass.s2 = permuteLanes<0, 1, 0, 1> (filter.s2);
        highPass.s1 = permuteLanes<2, 3, 2, 3> (filter.s1);
        highPass.s2 = permuteLanes<2, 3, 2, 3> (filter.s2);
    }

    // x holds the newest frame in lanes 0 and 1 and the previous low-pass output in lanes 2 and 3;
    // returns the low-pass output of the newest frame in lanes 0 and 1 and the high-pass output of
    // the one before in lanes 2 and 3. Where only one filter has a frame to take, the other's lanes
    // keep their memory (keep holds the lanes that run).
    FloatLanes step (FloatLanes x) noexcept
    {
        const auto y = filter.step (x);
        return joinPairs<0, 1, 2, 3> (y.lowPass, y.highPass);
    }

    FloatLanes stepLanes (FloatLanes x, LaneMask keep) noexcept
    {
        const auto s1 = filter.s1, s2 = filter.s2;
        const auto y = step (x);
        filter.s1 = xsimd::select (keep, filter.s1, s1);
        filter.s2 = xsimd::select (keep, filter.s2, s2);
        return y;
    }

    StereoStateVariableFilter filter;
};

// Two channels through four times oversampling in two 2x stages of half-band polyphase allpass
// filters: the stages, coefficients, operations, their order and the snapping of tiny filter
// memories after every block are those of JUCE's Oversampling with two maximum-quality polyphase IIR
// stages, so each channel is bit-identical to it. A stage's two allpass paths (direct and delayed)
// share one register: lanes 0 and 1 run the direct path of the two channels, lanes 2 and 3 the
// delayed path.
//
// The rates in between are held interleaved, one frame (left, right) after another: base frames in
// and out, 4x frames for the shaper. Each stage runs over the whole block in a short loop of its
// own, so that the processor overlaps many samples' work while each filter's memory waits for the
// previous sample.
class StereoOversampler
{
public:
    StereoOversampler();

    // Sizes the buffers for chunks of up to maxBaseFrames frames; allocates.
    void prepare (int maxBaseFrames);
    void reset() noexcept;

    // Up-samples n interleaved base frames; returns the 4n interleaved frames at four times the rate.
    float* up (const float* baseFrames, int n) noexcept;

    // Down-samples the 4n frames that up returned (changed in place since) into n interleaved base
    // frames. baseFrames must have room for two floats more than the n frames.
    void down (float* baseFrames, int n) noexcept;

    // Up-samples n base frames, runs the caller's 4x processing and down-samples the result into
    // out, in place of up, the processing and down in turn. The inner stage's up- and
    // down-sampling and the processing run in one loop over the 2n frames at twice the rate, each
    // a few frames apart, so that their serial chains overlap. The processing is given the 4x frames
    // in pairs: atFourTimes.process (frames, k) gets the pair 2k, 2k + 1 and may finish each frame
    // one call later; atFourTimes.finish (frames, 4n) finishes the rest. out must have room for two
    // floats more than the n frames.
    template <typename AtFourTimes>
    void process (const float* baseFrames, float* out, int n, AtFourTimes& atFourTimes) noexcept;

    static constexpr int maxLaneStages = 8;

    // One direction of one 2x stage. Lane stage k holds the direct path's k-th allpass in lanes 0
    // and 1 and the delayed path's in lanes 2 and 3; a path with fewer allpasses passes its lanes
    // through the last stages.
    struct Path
    {
        FloatLanes coefficients[maxLaneStages];
        FloatLanes states[maxLaneStages];
        int numStages = 0;
        int sharedStages = 0;  // stages that both paths have
        FloatLanes delayed = FloatLanes (0.0f);  // down only: the delayed path's previous output, in lanes 0 and 1
    };

private:
    static void setupPath (Path& path, float transitionWidth, float stopbandDb);
    static void upStage (Path& path, const float* in, float* out, int inFrames) noexcept;
    static void downStage (Path& path, const float* in, float* out, int outFrames) noexcept;

    template <typename Up, typename Down, typename AtFourTimes>
    void runInner (int n, AtFourTimes& atFourTimes) noexcept;

    Path upPaths[2], downPaths[2];
    std::vector<float> twiceRate, fourTimesRate;
};

namespace lanes_detail
{
inline FloatLanes allpass (FloatLanes alpha, FloatLanes& state, FloatLanes input) noexcept
{
    const auto output = alpha * input + state;
    state = input - alpha * output;
    return output;
}

// The allpass cascade of one path with its stage counts as template arguments, so that it unrolls
// completely and its memories stay in registers for a whole block.
template <int numStages, int sharedStages>
struct FixedCascade
{
    FloatLanes alpha[static_cast<std::size_t> (numStages)], state[static_cast<std::size_t> (numStages)];

    static bool fits (const StereoOversampler::Path& path) noexcept
    {
        return path.numStages == numStages && path.sharedStages == sharedStages;
    }

    explicit FixedCascade (const StereoOversampler::Path& path) noexcept
    {
        for (int k = 0; k < numStages; ++k)
        {
            alpha[k] = path.coefficients[k];
            state[k] = path.states[k];
        }
    }

    FloatLanes run (FloatLanes input) noexcept
    {
        for (int k = 0; k < sharedStages; ++k)
            input = allpass (alpha[k], state[k], input);

        // The direct path's extra allpasses; the delayed lanes pass through with a silent memory.
        for (int k = sharedStages; k < numStages; ++k)
        {
            const auto output = allpass (alpha[k], state[k], input);
            state[k] = joinPairs<0, 1, 2, 3> (state[k], FloatLanes (0.0f));
            input = joinPairs<0, 1, 2, 3> (output, input);
        }
        return input;
    }

    // Back into the path, snapped as the oversampler snaps its memories after every block.
    void store (StereoOversampler::Path& path) const noexcept
    {
        for (int k = 0; k < numStages; ++k)
            path.states[k] = snapToZero (state[k]);
    }
};

// The same cascade for stage counts known only at run time, its memories left in the path.
struct AnyCascade
{
    StereoOversampler::Path& path;

    explicit AnyCascade (StereoOversampler::Path& p) noexcept : path (p) {}

    FloatLanes run (FloatLanes input) noexcept
    {
        const auto direct = lowPairMask();
        for (int k = 0; k < path.numStages; ++k)
        {
            const auto output = allpass (path.coefficients[k], path.states[k], input);
            if (k < path.sharedStages)
                input = output;
            else
            {
                path.states[k] = xsimd::select (direct, path.states[k], FloatLanes (0.0f));
                input = xsimd::select (direct, output, input);
            }
        }
        return input;
    }

    void store (StereoOversampler::Path& p) const noexcept
    {
        for (int k = 0; k < p.numStages; ++k)
            p.states[k] = snapToZero (p.states[k]);
    }
};
} // namespace lanes_detail

template <typename AtFourTimes>
void StereoOversampler::process (const float* baseFrames, float* out, int n, AtFourTimes& atFourTimes) noexcept
{
    using namespace lanes_detail;
    upStage (upPaths[0], baseFrames, twiceRate.data(), n);

    // The inner stage's allpass counts of this oversampler's designs; any other runs the general cascade.
    if (FixedCascade<3, 2>::fits (upPaths[1]) && FixedCascade<2, 2>::fits (downPaths[1]))
        runInner<FixedCascade<3, 2>, FixedCascade<2, 2>> (n, atFourTimes);
    else
        runInner<AnyCascade, AnyCascade> (n, atFourTimes);

    downStage (downPaths[0], twiceRate.data(), out, n);
}

template <typename Up, typename Down, typename AtFourTimes>
void StereoOversampler::runInner (int n, AtFourTimes& atFourTimes) noexcept
{
    Up up (upPaths[1]);
    Down down (downPaths[1]);
    auto delayed = downPaths[1].delayed;
    const FloatLanes half (0.5f);
    float* const twice = twiceRate.data();
    float* const fast = fourTimesRate.data();
    const int frames = 2 * n;
    constexpr int lag = 4;

    // Step m up-samples 2x frame m, processes the 4x frames of 2x frame m - 1 and down-samples 2x
    // frame m - lag, whose 4x frames were finished a few steps before (not just stored, which would
    // make the processor wait for the stores). Down-sampling writes its pairs over 2x frames that
    // up-sampling has already read.
    for (int m = 0; m < frames + lag; ++m)
    {
        if (m < frames)
            up.run (loadPairTwice (twice + 2 * m)).store_unaligned (fast + 4 * m);

        if (m >= 1 && m <= frames)
        {
            atFourTimes.process (fast, m - 1);
            if (m == frames)
                atFourTimes.finish (fast, 2 * frames);
        }

        if (m >= lag)
        {
            const int j = m - lag;
            const auto result = down.run (FloatLanes::load_unaligned (fast + 4 * j));
            ((delayed + result) * half).store_unaligned (twice + 2 * j);
            delayed = permuteLanes<2, 3, 2, 3> (result);
        }
    }

    up.store (upPaths[1]);
    down.store (downPaths[1]);
    downPaths[1].delayed = delayed;
}
