#pragma once

#include "pedal/Biquad.h"
#include "pedal/Lanes.h"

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
    enum class Type { lowpass, highpass };

    void setup (double sampleRate, float cutoffHz, Type newType) noexcept;
    void reset() noexcept;

    FloatLanes process (FloatLanes x) noexcept
    {
        const auto yHP = h * (x - s1 * gPlusR2 - s2);
        const auto yBP = yHP * g + s1;
        s1 = yHP * g + yBP;
        const auto yLP = yBP * g + s2;
        s2 = yBP * g + yLP;
        return type == Type::lowpass ? yLP : yHP;
    }

    FloatLanes g = FloatLanes (0.0f), h = FloatLanes (0.0f), gPlusR2 = FloatLanes (0.0f);
    FloatLanes s1 = FloatLanes (0.0f), s2 = FloatLanes (0.0f);
    Type type = Type::lowpass;
};

// Two channels through four times oversampling in two 2x stages of half-band polyphase allpass
// filters: the stages, coefficients, operations, their order and the snapping of tiny filter
// memories after every block are those of JUCE's Oversampling with two maximum-quality polyphase IIR
// stages, so each channel is bit-identical to it. A stage's two allpass paths (direct and delayed)
// share one register: lanes 0 and 1 run the direct path of the two channels, lanes 2 and 3 the
// delayed path.
//
// The rates in between are held interleaved, one frame (left, right) after another: base frames in
// and out, 4x frames for the shaper.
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

private:
    struct Stage
    {
        // Per lane stage k: the direct path's k-th allpass in lanes 0 and 1, the delayed path's in
        // lanes 2 and 3. A path with fewer allpasses passes its lanes through the last stages.
        struct Path
        {
            std::vector<FloatLanes> coefficients, states;
            int sharedStages = 0;  // stages that both paths have
            FloatLanes delayed = FloatLanes (0.0f);  // down only: the delayed path's previous output, in lanes 0 and 1
        };

        Path upPath, downPath;
    };

    static void setupPath (Stage::Path& path, float transitionWidth, float stopbandDb);
    static FloatLanes runPath (Stage::Path& path, FloatLanes input) noexcept;
    static void snapStates (Stage::Path& path) noexcept;

    static void upStage (Stage& stage, const float* in, float* out, int inFrames) noexcept;
    static void downStage (Stage& stage, const float* in, float* out, int outFrames) noexcept;

    Stage stages[2];
    std::vector<float> twiceRate, fourTimesRate;
};
