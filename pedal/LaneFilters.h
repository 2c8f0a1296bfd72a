#pragma once

#include "pedal/Biquad.h"
#include "pedal/Lanes.h"

#include <cstddef>
#include <vector>

// The engine's serial filters with their independent copies in vector lanes: the two channels of
// the audio path, or four of a population's eight candidates in the fitness preview. Each lane runs
// the same float operations in the same order as the one-channel form it replaces, so every lane is
// bit-identical to it; only the number of instructions changes.

// Biquads in transposed direct form II, one per lane, exactly as processBiquad runs them.
struct BiquadLanes
{
    FloatLanes b0, b1, b2, a1, a2, z1, z2;

    // Lane i takes filter i's coefficients and memory.
    static BiquadLanes load (const Biquad& f0, const Biquad& f1, const Biquad& f2, const Biquad& f3) noexcept
    {
        return { FloatLanes { f0.b0, f1.b0, f2.b0, f3.b0 }, FloatLanes { f0.b1, f1.b1, f2.b1, f3.b1 },
                 FloatLanes { f0.b2, f1.b2, f2.b2, f3.b2 }, FloatLanes { f0.a1, f1.a1, f2.a1, f3.a1 },
                 FloatLanes { f0.a2, f1.a2, f2.a2, f3.a2 }, FloatLanes { f0.z1, f1.z1, f2.z1, f3.z1 },
                 FloatLanes { f0.z2, f1.z2, f2.z2, f3.z2 } };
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

    FloatLanes process (FloatLanes in) noexcept
    {
        const auto out = b0 * in + z1;
        z1 = b1 * in - a1 * out + z2;
        z2 = b2 * in - a2 * out;
        return out;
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

private:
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

// Two channels through four times oversampling in two 2x stages of half-band polyphase allpass
// filters: the stages, coefficients, operations, their order and the snapping of tiny filter
// memories after every block are those of JUCE's Oversampling with two maximum-quality polyphase IIR
// stages, so each channel is bit-identical to it. A stage's two allpass paths (direct and delayed)
// share one register: lanes 0 and 1 run the direct path of the two channels, lanes 2 and 3 the
// delayed path.
//
// Nothing waits in a buffer between the rates: process takes one base frame at a time up through
// both stages, hands each pair of 4x frames to the caller's processing and brings the result down
// again, so the filters of all rates overlap in one loop.
class StereoOversampler
{
public:
    StereoOversampler();
    void reset() noexcept;

    // Runs n base frames: input (i) returns base frame i (the channels in lanes 0 and 1, repeated
    // in 2 and 3); atFourTimes (x) processes two consecutive 4x frames (left, right, left, right)
    // and returns them; output (i, y) receives base frame i in lanes 0 and 1 of y.
    template <typename Input, typename AtFourTimes, typename Output>
    void process (int n, Input&& input, AtFourTimes&& atFourTimes, Output&& output) noexcept;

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

    template <typename Up0, typename Up1, typename Down1, typename Down0, typename Input, typename AtFourTimes, typename Output>
    void run (int n, Input& input, AtFourTimes& atFourTimes, Output& output) noexcept;

    Path upPaths[2], downPaths[2];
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
        const auto direct = lowPairMask();
        for (int k = sharedStages; k < numStages; ++k)
        {
            const auto output = allpass (alpha[k], state[k], input);
            state[k] = xsimd::select (direct, state[k], FloatLanes (0.0f));
            input = xsimd::select (direct, output, input);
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

template <typename Input, typename AtFourTimes, typename Output>
void StereoOversampler::process (int n, Input&& input, AtFourTimes&& atFourTimes, Output&& output) noexcept
{
    using namespace lanes_detail;
    // The allpass counts of this oversampler's designs; any other design runs the general cascade.
    using Up0 = FixedCascade<4, 3>;
    using Up1 = FixedCascade<3, 2>;
    using Down1 = FixedCascade<2, 2>;
    using Down0 = FixedCascade<3, 3>;

    if (Up0::fits (upPaths[0]) && Up1::fits (upPaths[1]) && Down1::fits (downPaths[1]) && Down0::fits (downPaths[0]))
        run<Up0, Up1, Down1, Down0> (n, input, atFourTimes, output);
    else
        run<AnyCascade, AnyCascade, AnyCascade, AnyCascade> (n, input, atFourTimes, output);
}

template <typename Up0, typename Up1, typename Down1, typename Down0, typename Input, typename AtFourTimes, typename Output>
void StereoOversampler::run (int n, Input& input, AtFourTimes& atFourTimes, Output& output) noexcept
{
    Up0 up0 (upPaths[0]);
    Up1 up1 (upPaths[1]);
    Down1 down1 (downPaths[1]);
    Down0 down0 (downPaths[0]);
    auto delayed1 = downPaths[1].delayed;
    auto delayed0 = downPaths[0].delayed;
    const FloatLanes half (0.5f);
    const auto firstFrame = lowPairMask();

    for (int i = 0; i < n; ++i)
    {
        // Up: each frame in gives two frames out, the direct path's then the delayed path's, which
        // is the order of the register's lanes.
        const auto twice = up0.run (input (i));
        FloatLanes down[2];

        for (int h = 0; h < 2; ++h)
        {
            const auto frame = h == 0 ? permuteLanes<0, 1, 0, 1> (twice) : permuteLanes<2, 3, 2, 3> (twice);

            // Down: of two frames in, the even one feeds the direct path and the odd one the
            // delayed path, whose output is heard one frame later.
            const auto result = down1.run (atFourTimes (up1.run (frame)));
            down[h] = (delayed1 + result) * half;
            delayed1 = permuteLanes<2, 3, 2, 3> (result);
        }

        const auto result = down0.run (xsimd::select (firstFrame, down[0], permuteLanes<0, 1, 0, 1> (down[1])));
        output (i, (delayed0 + result) * half);
        delayed0 = permuteLanes<2, 3, 2, 3> (result);
    }

    up0.store (upPaths[0]);
    up1.store (upPaths[1]);
    down1.store (downPaths[1]);
    down0.store (downPaths[0]);
    downPaths[1].delayed = delayed1;
    downPaths[0].delayed = delayed0;
}
