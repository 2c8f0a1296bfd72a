/*
 * Feeds synthetic noise, sines, impulses and silence through the pedal engine and checks both the
 * returned samples and the engine's own fields. Most tests get a prepared engine from makeEngine,
 * push one vector per channel through run in chosen host-block sizes, then compare the output with
 * a second engine, with a reference calculation or with the delayed input. An engine keeps its
 * state between run calls, so one call can warm it up and the next measure it. Parameter changes
 * take effect at the next non-empty process call, and the first one after prepare also seeds the
 * populations, so the order of set, run and check matters. Tests share no engine.
 */
#include "DspTestHelpers.h"
#include "pedal/VivivurDezidoriDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using dsptest::bitIdentical;
using dsptest::makeEngine;
using dsptest::run;
using dsptest::Settings;

namespace
{
// Fields of Settings not named here keep their own defaults. Calling it with a mode alone gives a
// fully wet mix and an origin of 0.5, so tests that need the dry path must pass a mix.
Settings withMode (int mode, float mix = 1.0f, float origin = 0.5f)
{
    Settings s;
    s.mode = mode;
    s.mix = mix;
    s.origin = origin;
    return s;
}

// Compares the five coefficients and leaves out the state values z1 and z2, because two channels
// may share a filter design while filtering different audio. Equality is exact: both sides are
// expected to come from the same design calculation on the same inputs, so no tolerance is needed.
bool sameCoefficients (const Biquad& a, const Biquad& b)
{
    return exactlyEqual (a.b0, b.b0) && exactlyEqual (a.b1, b.b1) && exactlyEqual (a.b2, b.b2)
        && exactlyEqual (a.a1, b.a1) && exactlyEqual (a.a2, b.a2);
}

// Covers the half-open range from "from" up to but not including "to", which must hold at least
// one sample or the division is by zero. Squares are formed and summed in double, so long ranges
// of small samples don't lose their tail to float rounding.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}
} // namespace

// Covers each mode at both ends of the origin range with a mix of 0.7, so the dry and the wet path
// both reach the output. The comparison is with ==, which accepts negative zero but no residue,
// however small.
TEST (AudioPath, SilenceInGivesExactSilenceOut)
{
    for (int mode = 0; mode < 3; ++mode)
        for (float origin : { 0.0f, 1.0f })
            for (int channels : { 1, 2 })
            {
                SCOPED_TRACE (testing::Message() << "mode " << mode << " origin " << origin << " channels " << channels);
                auto engine = makeEngine (44100.0, 512, withMode (mode, 0.7f, origin));
                const std::vector<float> silence (512 * 4, 0.0f);
                std::vector<std::vector<float>> input (static_cast<size_t> (channels), silence);
                auto out = run (*engine, input, { 512 });

                // Push the voices to the extremes of bias and shape: the bias's own output is taken
                // off again, so the silence must hold whatever the genome.
                for (auto& p : engine->populations)
                    for (auto* genome : { &p.target, &p.smoothed })
                        for (int g = 0; g < Genome::numGenes; ++g)
                            genome->genes[g] = (g % 2 == 0) ? 1.0f : 0.0f;
                // Continues on the same engine, so the filters and level matching carry on from
                // the first run while the genomes have been forced to alternating ones and zeros.
                // Both target and smoothed were set, since changing the target alone would let the
                // voice only glide towards the extremes.
                const auto later = run (*engine, input, { 512 });
                for (int c = 0; c < channels; ++c)
                {
                    for (float x : out[static_cast<size_t> (c)])
                        ASSERT_EQ (x, 0.0f);
                    for (float x : later[static_cast<size_t> (c)])
                        ASSERT_EQ (x, 0.0f);
                }
            }
}

// With the wet share at zero the output must equal the input sample for sample, shifted by the
// whole number getLatencySamples returns. Exact equality holds only if the dry path is a pure
// delay that is neither filtered nor scaled.
TEST (AudioPath, MixAtZeroGivesTheInputDelayedByTheReportedLatency)
{
    for (int mode = 0; mode < 3; ++mode)
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " channels " << channels);
            auto engine = makeEngine (48000.0, 256, withMode (mode, 0.0f));
            const int latency = engine->getLatencySamples();
            ASSERT_GT (latency, 0);

            std::vector<std::vector<float>> input;
            // Each channel gets its own seed, 100 and 101, so swapped or blended channels would
            // fail the comparison.
            for (int c = 0; c < channels; ++c)
                input.push_back (dsptest::noise (4000, 0.8f, 100u + static_cast<std::uint32_t> (c)));
            // The sizes are uneven on purpose, and 333 is larger than the prepared 256, so the
            // delay line has to carry over both host-block borders and the engine's internal cuts.
            const auto out = run (*engine, input, { 256, 100, 333 });

            for (int c = 0; c < channels; ++c)
                for (size_t i = 0; i < out[0].size(); ++i)
                {
                    // Before the latency has passed, the output comes from the zeros prepare put
                    // in the delay line. The condition also keeps the unsigned subtraction from
                    // wrapping below zero.
                    const float expected = i < static_cast<size_t> (latency) ? 0.0f : input[static_cast<size_t> (c)][i - static_cast<size_t> (latency)];
                    ASSERT_EQ (out[static_cast<size_t> (c)][i], expected) << "channel " << c << " sample " << i;
                }
        }
}

// The dry path delays by the same number of samples at both rates, since the latency is counted in
// samples and not in seconds. Checking the zeros around the impulse as well shows that it is
// neither smeared nor repeated.
TEST (AudioPath, ImpulseArrivesAtTheLatency)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        auto engine = makeEngine (rate, 64, withMode (1, 0.0f));
        // Must stay longer than the latency, or the impulse would still be in the delay line when
        // the output ends and the loop would compare zeros with zeros.
        std::vector<float> impulse (300, 0.0f);
        impulse[0] = 1.0f;
        const auto out = run (*engine, { impulse, impulse }, { 64 });
        const auto latency = static_cast<size_t> (engine->getLatencySamples());
        for (size_t i = 0; i < impulse.size(); ++i)
        {
            EXPECT_EQ (out[0][i], i == latency ? 1.0f : 0.0f) << "sample " << i;
            EXPECT_EQ (out[1][i], i == latency ? 1.0f : 0.0f) << "sample " << i;
        }
    }
}

TEST (AudioPath, MixTurnedToZeroSettlesOnTheDelayedInputAfterItsRamp)
{
    auto engine = makeEngine (44100.0, 512, withMode (0, 1.0f));
    const auto input = dsptest::noise (512 * 8, 0.5f, 7u);
    // Warms the engine up fully wet. It also uses up the first block, in which the smoothers jump,
    // so the mix change below has to ramp.
    run (*engine, { input, input }, { 512 });

    engine->setParameter (4, 0.0f);
    const auto more = dsptest::noise (4096, 0.5f, 8u);
    const auto out = run (*engine, { more, more }, { 4096 });

    const auto latency = static_cast<size_t> (engine->getLatencySamples());
    // 0.025 s at 44100 Hz is 1102.5 samples, which the floor turns into 1102 steps.
    const size_t ramp = static_cast<size_t> (std::floor (0.025 * 44100.0));
    // Index 1100 is the 1101st sample of the ramp, so the mix is 1101/1102 of the way to zero and
    // roughly a thousandth of the wet signal is left.
    EXPECT_NE (out[0][ramp - 2], more[ramp - 2 - latency]); // still partly wet
    // From index 1102 on the output must be exact, so the smoother has to land on zero itself and
    // not merely come close. The start also lies beyond the latency, which makes the expected
    // samples come from this second signal and keeps the index from wrapping.
    for (size_t i = ramp; i < more.size(); ++i)
        ASSERT_EQ (out[0][i], more[i - latency]) << "sample " << i;
}

// "Mix" jumped from 0 to 1 and back between two blocks glides over its ramp, so the output never
// steps from one sample to the next by much more than the dry sound or the wet one alone does.
TEST (AudioPath, JumpingMixBetweenBlocksMakesNoClick)
{
    // At 256 samples a block, the 1102-sample ramp lasts a little over four blocks. Each 40-block
    // stretch therefore leaves the mix time to arrive and settle before the next jump.
    constexpr int blockSize = 256, numBlocks = 120;

    // Measures the largest difference between neighbouring samples, which is where a click shows.
    // Block borders are included because render joins its blocks into one vector first.
    auto largestStep = [] (const std::vector<float>& x)
    {
        float largest = 0.0f;
        for (size_t i = 1; i < x.size(); ++i)
            largest = std::max (largest, std::abs (x[i] - x[i - 1]));
        return largest;
    };

    for (int mode = 0; mode < 3; ++mode)
        for (const double frequency : { 110.0, 440.0, 1500.0 })
            for (const int channels : { 1, 2 })
            {
                SCOPED_TRACE (testing::Message() << "mode " << mode << ", " << frequency << " Hz, " << channels << " channels");
                // The dry sine has a small largest step of its own: at 440 Hz and amplitude 0.5 it
                // is about 0.5 * 2 * pi * 440 / 44100 = 0.031. A mix that jumped at once would
                // instead step by the whole gap between dry and wet at that sample.
                const auto input = dsptest::sine (blockSize * numBlocks, frequency, 44100.0, 0.5f);

                // Mix held at 0, held at 1, and jumped to 1 for blocks 40 to 79 only.
                auto render = [&] (auto mixOfBlock)
                {
                    // Built with the mix of block 0, so the held renders have no ramp and the
                    // jumped one starts settled at 0.
                    auto engine = makeEngine (44100.0, blockSize, withMode (mode, mixOfBlock (0)));
                    std::vector<float> out;
                    for (int block = 0; block < numBlocks; ++block)
                    {
                        // Set before each block, even when the value has not changed, so the three
                        // renders make the same calls and differ in the mix alone.
                        engine->setParameter (4, mixOfBlock (block));
                        const std::vector<float> slice (input.begin() + block * blockSize, input.begin() + (block + 1) * blockSize);
                        const auto processed = run (*engine, std::vector<std::vector<float>> (static_cast<size_t> (channels), slice), { blockSize });
                        out.insert (out.end(), processed[0].begin(), processed[0].end());
                    }
                    return out;
                };

                const auto dry = render ([] (int) { return 0.0f; });
                const auto wet = render ([] (int) { return 1.0f; });
                const auto jumped = render ([] (int block) { return block >= 40 && block < 80 ? 1.0f : 0.0f; });

                // The limit is relative to the two held renders because the wet signal has steep
                // steps of its own, which depend on mode and frequency. The margin of 1.5 leaves
                // room for the blend of both and for what the ramp adds.
                EXPECT_LE (largestStep (jumped), 1.5f * std::max (largestStep (dry), largestStep (wet)));
            }
}

// Some engine state is updated once per chunk, so where a host block is cut affects the sound. One
// engine gets the whole host block and another the expected chunks one by one, and bit-identical
// output shows that both were cut at the same places.
TEST (AudioPath, HostBlocksAreCutIntoChunksOfThePreparedSize)
{
    // The chunks must add up to hostBlock: 100 is six chunks of 16 and a rest of 4, and 1000 is
    // 512 and 488. The other cutting covers the same samples with borders in other places.
    const struct
    {
        double rate;
        int maximumBlock, hostBlock;
        std::vector<int> chunks, otherCutting;
    } cases[] = {
        { 48000.0, 8, 100, { 16, 16, 16, 16, 16, 16, 4 }, { 10 } },  // raised to 16
        { 44100.0, 512, 1000, { 512, 488 }, { 500 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "block size " << c.maximumBlock << ", host block " << c.hostBlock);
        const auto input = dsptest::noise (c.hostBlock, 0.6f, 3u);
        const auto other = dsptest::noise (c.hostBlock, 0.4f, 4u);

        auto whole = makeEngine (c.rate, c.maximumBlock, withMode (1, 0.8f));
        const auto inOne = run (*whole, { input, other }, { c.hostBlock });

        auto pieces = makeEngine (c.rate, c.maximumBlock, withMode (1, 0.8f));
        const auto inChunks = run (*pieces, { input, other }, c.chunks);

        EXPECT_EQ (whole->blockSize, std::max (c.maximumBlock, 16));
        EXPECT_TRUE (bitIdentical (inOne[0], inChunks[0]));
        EXPECT_TRUE (bitIdentical (inOne[1], inChunks[1]));

        // Added up chunk by chunk in float, in the same order as the engine would, because float
        // rounding depends on the order. Dividing the total length by the rate once could differ
        // in the last bits and fail the exact comparison.
        float expectedTime = 0.0f;
        for (int n : c.chunks)
            expectedTime += static_cast<float> (n) / static_cast<float> (c.rate);
        EXPECT_EQ (whole->lfoTime, expectedTime);

        // A different cutting changes the once-per-chunk updates, so the comparison above is real.
        auto cutOtherwise = makeEngine (c.rate, c.maximumBlock, withMode (1, 0.8f));
        EXPECT_FALSE (bitIdentical (run (*cutOtherwise, { input, other }, c.otherCutting)[0], inOne[0]));
    }
}

// Takes copies of the engine's state, processes two kinds of empty buffer and expects nothing to
// have moved.
TEST (AudioPath, EmptyBuffersChangeNothing)
{
    // Straight after prepare, firstBlock and the unset mode must survive, or the first real block
    // would lose its jump and its seeding. After audio, the running positions, timers and
    // populations must survive.
    for (bool afterAudio : { false, true })
    {
        auto engine = makeEngine (44100.0, 512, withMode (2, 0.6f));
        if (afterAudio)
        {
            const auto input = dsptest::noise (512 * 40, 0.5f, 12u);
            run (*engine, { input, input }, { 512 });
        }
        engine->setParameter (5, 1.0f); // a pending mode change must stay pending
        engine->setParameter (4, 0.1f);

        const auto populations = std::vector<Population> (std::begin (engine->populations), std::end (engine->populations));
        const auto history = std::vector<float> (std::begin (engine->history), std::end (engine->history));
        const auto dryLine = engine->dryDelayLines[0];
        const auto mode = engine->currentMode;
        const auto first = engine->firstBlock;
        const auto timer = engine->searchTimer;
        const auto lfo = engine->lfoTime;
        const auto mix = engine->mixSmoother.getCurrentValue();
        // Parameter 4 was set just above, yet the smoother's target must still be the old one
        // afterwards: an empty block may not take up the new mix.
        const auto mixTarget = engine->mixSmoother.getTargetValue();
        const auto writePosition = engine->dryWritePosition;
        const auto historyPosition = engine->historyWritePosition;
        const float level = engine->levelGain[0];

        // One buffer has a length but no channels, the other channels but no samples. Each must be
        // caught separately.
        juce::AudioBuffer<float> noChannels (0, 512), noSamples (2, 0);
        engine->process (noChannels);
        engine->process (noSamples);

        SCOPED_TRACE (afterAudio ? "after audio" : "straight after prepare");
        EXPECT_EQ (engine->currentMode, mode);
        EXPECT_EQ (engine->firstBlock, first);
        EXPECT_EQ (engine->searchTimer, timer);
        EXPECT_EQ (engine->lfoTime, lfo);
        EXPECT_EQ (engine->mixSmoother.getCurrentValue(), mix);
        EXPECT_EQ (engine->mixSmoother.getTargetValue(), mixTarget);
        EXPECT_EQ (engine->dryWritePosition, writePosition);
        EXPECT_EQ (engine->historyWritePosition, historyPosition);
        EXPECT_EQ (engine->levelGain[0], level);
        EXPECT_EQ (engine->dryDelayLines[0], dryLine);
        // sizeof covers both populations because the member is an array. With a pointer it would
        // shrink to a few bytes and the check would pass without comparing much.
        EXPECT_EQ (std::memcmp (engine->populations, populations.data(), sizeof (engine->populations)), 0);
        EXPECT_EQ (std::memcmp (engine->history, history.data(), sizeof (engine->history)), 0);
    }
}

// A six-channel buffer must give the same first two channels as a plain stereo run, and channels 2
// to 5 must keep their input bits, without even the latency delay.
TEST (AudioPath, ChannelsBeyondTheSecondComeBackUntouched)
{
    const int length = 2048;
    juce::AudioBuffer<float> six (6, length);
    std::vector<std::vector<float>> original;
    for (int c = 0; c < 6; ++c)
    {
        original.push_back (dsptest::noise (length, 0.5f, 40u + static_cast<std::uint32_t> (c)));
        six.copyFrom (c, 0, original.back().data(), length);
    }

    auto engine = makeEngine (44100.0, 512, withMode (1, 0.9f));
    // Handed over as one host block of 2048 samples, which is four chunks of 512. The stereo run
    // uses the same host block, so both engines are cut alike.
    engine->process (six);

    auto stereo = makeEngine (44100.0, 512, withMode (1, 0.9f));
    const auto expected = run (*stereo, { original[0], original[1] }, { length });

    for (int c = 0; c < 6; ++c)
    {
        const std::vector<float> got (six.getReadPointer (c), six.getReadPointer (c) + length);
        const auto& reference = c < 2 ? expected[static_cast<size_t> (c)] : original[static_cast<size_t> (c)];
        EXPECT_TRUE (bitIdentical (got, reference)) << "channel " << c;
    }
}

TEST (AudioPath, MonoSpeciesHearsBothVoicesOtherModesOne)
{
    // With "Mix" at 1 the output is the wet signal alone. A mono pedal runs its second internal
    // channel on a copy of the input, so a stereo pedal fed the same signal twice shows both voices.
    const auto input = dsptest::noise (44100, 0.3f, 61u);
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        auto mono = makeEngine (44100.0, 512, withMode (mode, 1.0f));
        auto stereo = makeEngine (44100.0, 512, withMode (mode, 1.0f));
        const auto monoOut = run (*mono, { input }, { 512 })[0];
        const auto stereoOut = run (*stereo, { input, input }, { 512 });

        // In mode 1 the mono output is the mean of both voices, and in the other modes it is the
        // first channel unchanged. The sum is halved after adding, and that order matters because
        // the result is compared bit for bit.
        std::vector<float> expected (input.size());
        for (size_t i = 0; i < input.size(); ++i)
            expected[i] = mode == 1 ? (stereoOut[0][i] + stereoOut[1][i]) * 0.5f : stereoOut[0][i];

        EXPECT_TRUE (bitIdentical (monoOut, expected));
        // "Species" voices the two channels differently; the others alike.
        EXPECT_EQ (bitIdentical (stereoOut[0], stereoOut[1]), mode != 1);
    }
}

// Two channels with very different inputs run through one voice, which separates what is shared,
// the filter coefficients, from what belongs to a channel, the filter state, the measured power
// and the gain.
TEST (AudioPath, StereoFinchSharesTheVoiceButNotTheFiltersOrLevels)
{
    auto engine = makeEngine (44100.0, 512, withMode (0, 1.0f));
    const auto loud = dsptest::noise (44100, 0.4f, 70u);
    auto quiet = dsptest::sine (44100, 330.0, 44100.0, 0.05f);
    // One second of audio. The level comparison at the end uses the second half alone, from sample
    // 22050, when the level matching has had half a second to settle.
    const auto out = run (*engine, { loud, quiet }, { 512 });

    // One voice: both channels' tone filters designed from the same genome...
    EXPECT_TRUE (sameCoefficients (engine->peakFilters[0], engine->peakFilters[1]));
    EXPECT_TRUE (sameCoefficients (engine->shelfFilters[0], engine->shelfFilters[1]));
    // ...each filtering its own channel...
    EXPECT_NE (engine->peakFilters[0].z1, engine->peakFilters[1].z1);
    EXPECT_NE (engine->shelfFilters[0].z1, engine->shelfFilters[1].z1);
    // ...and each matched to its own channel's level.
    EXPECT_NE (engine->levelGain[0], engine->levelGain[1]);
    EXPECT_NE (engine->inputPower[0], engine->inputPower[1]);
    // Each output follows its own input's level.
    EXPECT_GT (rms (out[0], 22050, 44100), 3.0 * rms (out[1], 22050, 44100));
}

TEST (AudioPath, SteadyInputSettlesNearTheFilteredInputLevel)
{
    // Loud enough that the wet level the matcher asks for lies inside its 0.1 .. 4 range.
    const struct { int mode; double frequency; float amplitude; } cases[] = {
        { 0, 440.0, 0.3f }, { 1, 220.0, 0.3f }, { 2, 1000.0, 0.3f }, { 0, 150.0, 0.5f }, { 1, 1000.0, 0.3f },
        // At the high-pass's corner: the level to match is that of the filtered input, 3 dB down.
        { 0, 60.0, 0.5f }, { 2, 45.0, 0.6f },
    };
    // As a worked case, the 60 Hz sine at amplitude 0.5 has an RMS of about 0.354. The high-pass
    // lowers that by 3 dB to 0.25, so the wet output should settle near 0.9 * 0.25 = 0.225.
    // Comparing with the unfiltered input would give a ratio of about 0.64 and fail.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", " << c.frequency << " Hz at " << c.amplitude);
        // Six seconds, of which the last two are measured. The first four let the gain settle.
        const size_t length = 44100 * 6;
        const auto input = dsptest::sine (static_cast<int> (length), c.frequency, 44100.0, c.amplitude);

        // The 60 Hz high-pass the level matcher listens to.
        juce::dsp::StateVariableTPTFilter<float> highPass;
        highPass.prepare ({ 44100.0, 512, 1 });
        highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        highPass.setCutoffFrequency (60.0f);
        std::vector<float> filtered (length);
        for (size_t i = 0; i < length; ++i)
            filtered[i] = highPass.processSample (0, input[i]);

        auto engine = makeEngine (44100.0, 512, withMode (c.mode, 1.0f));
        const auto out = run (*engine, { input, input }, { 512 });
        // A gain resting on either limit can't follow the requested level, so the ratio below
        // would say nothing about the matching. The test stops here in that case.
        ASSERT_GT (engine->levelGain[0], 0.1f);
        ASSERT_LT (engine->levelGain[0], 4.0f);
        // Both levels are taken over the same last two seconds, so the start of the sine and the
        // settling of the reference filter stay out of the result.
        const double ratio = rms (out[0], length - 2 * 44100, length) / rms (filtered, length - 2 * 44100, length);
        EXPECT_NEAR (ratio, 0.9, 0.04);
    }
}

TEST (AudioPath, LevelGainStopsAtItsLimits)
{
    // The first case pushes the gain down to 0.1 and the second up to 4. The limit is the value
    // the gain must reach, not just a bound it must stay within.
    const struct { int mode; float origin; double frequency; float amplitude, limit; } cases[] = {
        // Barely audible input at the hardest drive: the wet signal is far louder than the input.
        { 2, 1.0f, 300.0, 0.001f, 0.1f },
        // Above the shaper's 7.5 kHz low-pass at the gentlest drive: the wet signal is far quieter.
        { 0, 0.0f, 18000.0, 0.5f, 4.0f },
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine (44100.0, 512, withMode (c.mode, 1.0f, c.origin));
        const auto input = dsptest::sine (44100 * 4, c.frequency, 44100.0, c.amplitude);
        run (*engine, { input, input }, { 512 });
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_GE (engine->levelGain[ch], 0.1f);
            EXPECT_LE (engine->levelGain[ch], 4.0f);
            // The two checks above are exact, so an overshoot fails however small it is. This one
            // shows that the gain really got to its limit and allows a difference of 1e-5.
            EXPECT_NEAR (engine->levelGain[ch], c.limit, 1e-5f) << c.frequency << " Hz at " << c.amplitude;
        }
    }
}

// The output may depend on the input, the settings and the chunk borders, and on nothing else such
// as a clock or uninitialised memory. Engines a and b repeat the same run, while c receives larger
// host blocks that lead to the same chunks.
TEST (AudioPath, OutputIsBitIdenticalAcrossRunsAndEquivalentHostBlocks)
{
    // 200 chunks of 512 are about 2.3 s, long enough for the search to step, which the last check
    // in the loop confirms.
    const int length = 512 * 200;
    const auto left = dsptest::noise (length, 0.3f, 91u);
    auto right = dsptest::sine (length, 196.0, 44100.0, 0.4f);

    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        auto a = makeEngine (44100.0, 512, withMode (mode, 0.7f));
        auto b = makeEngine (44100.0, 512, withMode (mode, 0.7f));
        auto c = makeEngine (44100.0, 512, withMode (mode, 0.7f));
        const auto outA = run (*a, { left, right }, { 512 });
        const auto outB = run (*b, { left, right }, { 512 });
        // Host blocks that are whole multiples of the prepared size are cut into the same chunks.
        const auto outC = run (*c, { left, right }, { 1024, 512, 2048, 1536 });

        EXPECT_TRUE (bitIdentical (outA[0], outB[0]) && bitIdentical (outA[1], outB[1]));
        EXPECT_TRUE (bitIdentical (outA[0], outC[0]) && bitIdentical (outA[1], outC[1]));
        // A generator that has moved on from its seeded state proves that random numbers were
        // drawn. The identical outputs above therefore cover the random search as well as the
        // fixed signal path.
        EXPECT_NE (a->populations[0].rngState, dsptest::seededState (leftSeed)) << "the search must have run";
    }
}

// The used engine first runs at another rate, block size, mix and origin, so that anything prepare
// leaves behind would be audible in the second run.
TEST (AudioPath, RepreparedEngineSoundsLikeAFreshOne)
{
    const auto input = dsptest::noise (512 * 60, 0.4f, 5u);
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "mode " << mode);
        auto used = makeEngine (96000.0, 128, withMode (mode, 0.6f, 0.2f));
        run (*used, { input, input }, { 128 });
        // The mode stays the same across this call, so the re-seed can't rely on a mode change. It
        // comes from prepare setting currentMode back to -1, and it has to pick up the new origin
        // of 0.9.
        used->prepare (44100.0, 512);
        dsptest::applySettings (*used, withMode (mode, 0.8f, 0.9f));

        auto fresh = makeEngine (44100.0, 512, withMode (mode, 0.8f, 0.9f));
        const auto outUsed = run (*used, { input, input }, { 512 });
        const auto outFresh = run (*fresh, { input, input }, { 512 });
        EXPECT_TRUE (bitIdentical (outUsed[0], outFresh[0]));
        EXPECT_TRUE (bitIdentical (outUsed[1], outFresh[1]));
    }
}

TEST (Lifecycle, LatencyDependsOnlyOnTheOversampler)
{
    // Used without prepare at first, because the latency has to be available as soon as the object
    // exists.
    VivivurDezidoriDSP engine;
    const int before = engine.getLatencySamples();
    EXPECT_GT (before, 0);
    engine.prepare (44100.0, 512);
    EXPECT_EQ (engine.getLatencySamples(), before);
    EXPECT_EQ (engine.latencySamples, before);
    engine.prepare (96000.0, 64);
    EXPECT_EQ (engine.getLatencySamples(), before);
    EXPECT_EQ (engine.latencySamples, before);

    // Two maximum-quality polyphase IIR stages without integer-latency compensation. One or three
    // stages, standard quality, FIR stages or a compensating delay each report another whole number.
    const juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    // The fractional latency is compared before the rounded one, since two different filter setups
    // could round to the same whole number. The first two arguments of the reference are two
    // channels and two doublings, which means four times the rate.
    EXPECT_EQ (engine.oversampler.getLatencyInSamples(), reference.getLatencyInSamples());
    EXPECT_EQ (before, juce::roundToInt (reference.getLatencyInSamples()));
}

TEST (Lifecycle, PrepareStartsAFreshStream)
{
    auto engine = makeEngine (48000.0, 256, withMode (1, 0.5f));
    const auto input = dsptest::noise (256 * 100, 0.5f, 8u);
    run (*engine, { input, input }, { 256 });
    const auto populations = std::vector<Population> (std::begin (engine->populations), std::end (engine->populations));
    const Biquad peakBefore = engine->peakFilters[0];
    // Makes sure there is old filter state to clear. If it were zero already, the checks for zero
    // below would prove nothing.
    ASSERT_NE (engine->peakFilters[0].z1, 0.0f);

    // The middle case asks for 8 and gets 16, the smallest chunk size, while the last asks for
    // exactly 16 and keeps it. No audio runs between the cases, so the first one clears real audio
    // and the later ones mainly check the sizes and rates.
    const struct { double rate; int maximumBlock, blockSize; } cases[] = { { 44100.0, 512, 512 }, { 96000.0, 8, 16 }, { 48000.0, 16, 16 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.maximumBlock);
        engine->prepare (c.rate, c.maximumBlock);
        EXPECT_EQ (engine->sampleRate, c.rate);
        EXPECT_EQ (engine->blockSize, c.blockSize);
        EXPECT_EQ (engine->workBuffer.getNumSamples(), c.blockSize);
        EXPECT_EQ (engine->dryBuffer.getNumChannels(), 2);
        // Comparing whole vectors checks the length and the contents together: the line must hold
        // the latency plus 8 samples, each of them zero.
        for (const auto& line : engine->dryDelayLines)
            EXPECT_EQ (line, std::vector<float> (static_cast<size_t> (engine->latencySamples + 8), 0.0f));
        EXPECT_EQ (engine->dryWritePosition, 0);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (engine->inputPower[ch], 1.0e-6f);
            EXPECT_EQ (engine->outputPower[ch], 1.0e-6f);
            EXPECT_EQ (engine->levelGain[ch], 1.0f);
            EXPECT_EQ (engine->levelLearning[ch], VivivurDezidoriDSP::LevelLearning::unsettled);
            for (const auto* f : { &engine->peakFilters[ch], &engine->shelfFilters[ch] })
            {
                EXPECT_EQ (f->z1, 0.0f);
                EXPECT_EQ (f->z2, 0.0f);
            }
        }
        // Coefficients are redesigned every chunk anyway; prepare leaves them.
        EXPECT_EQ (engine->peakFilters[0].b0, peakBefore.b0);
        for (float h : engine->history)
            ASSERT_EQ (h, 0.0f);
        EXPECT_EQ (engine->historyWritePosition, 0);
        EXPECT_EQ (engine->searchTimer, 0.0f);
        EXPECT_EQ (engine->lfoTime, 0.0f);
        // -1 matches none of the modes 0 to 2, so the next process call sees a mode change
        // whatever the parameter says, and seeds the populations.
        EXPECT_EQ (engine->currentMode, -1);
        EXPECT_TRUE (engine->firstBlock);
        EXPECT_FALSE (engine->mixSmoother.isSmoothing());
        EXPECT_FALSE (engine->driveSmoother.isSmoothing());
        // The populations wait for the re-seed of the next process call.
        EXPECT_EQ (std::memcmp (engine->populations, populations.data(), sizeof (engine->populations)), 0);
    }
}

// Back on after the pedal rested: nothing it heard before is left to be played again, while the
// search, the mode and the knobs' smoothing go on where they were.
TEST (Lifecycle, ResumeForgetsTheAudioButKeepsTheVoice)
{
    // Both processing paths are covered because each one has to come back from resume without any
    // of the old audio.
    for (const auto path : { ProcessingPath::lanes, ProcessingPath::scalar })
        for (int mode = 0; mode < 3; ++mode)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << (path == ProcessingPath::lanes ? ", lanes" : ", scalar"));
            VivivurDezidoriDSP engine;
            engine.setProcessingPath (path);
            engine.prepare (48000.0, 256);
            dsptest::applySettings (engine, withMode (mode, 0.7f));
            const auto input = dsptest::noise (256 * 100, 0.5f, 8u);
            run (engine, { input, input }, { 256 });
            // The ramp takes 1200 samples at 48000 Hz and the next block has 64, so the smoother
            // is still moving when resume is called. That shows whether resume leaves a ramp alone
            // or cuts it short.
            engine.setParameter (4, 0.2f);  // a mix ramp under way
            run (engine, { dsptest::noise (64, 0.5f, 9u), dsptest::noise (64, 0.5f, 10u) }, { 64 });
            ASSERT_TRUE (engine.mixSmoother.isSmoothing());

            const auto before = std::vector<Population> (std::begin (engine.populations), std::end (engine.populations));
            const auto searchTimer = engine.searchTimer, lfoTime = engine.lfoTime;
            const auto mix = engine.mixSmoother.getCurrentValue(), drive = engine.driveSmoother.getCurrentValue();

            engine.resume();

            EXPECT_EQ (std::memcmp (engine.populations, before.data(), sizeof (engine.populations)), 0);
            EXPECT_EQ (engine.searchTimer, searchTimer);
            EXPECT_EQ (engine.lfoTime, lfoTime);
            // The mode must stay set and firstBlock must stay false. Otherwise the next block
            // would re-seed the populations, as after prepare, and the voice found so far would be
            // lost.
            EXPECT_EQ (engine.currentMode, mode);
            EXPECT_FALSE (engine.firstBlock);
            EXPECT_EQ (engine.mixSmoother.getCurrentValue(), mix);
            EXPECT_EQ (engine.driveSmoother.getCurrentValue(), drive);
            EXPECT_TRUE (engine.mixSmoother.isSmoothing());

            for (float h : engine.history)
                ASSERT_EQ (h, 0.0f);

            // Silence in gives exact silence out: no filter, delay or oversampler rings with the old input.
            const auto out = run (engine, { std::vector<float> (4096, 0.0f), std::vector<float> (4096, 0.0f) }, { 256 });
            // The 4096 samples outlast the interrupted ramp, so silence is checked both while the
            // mix is still moving and after it has settled at 0.2.
            for (const auto& channel : out)
                for (float x : channel)
                    ASSERT_EQ (x, 0.0f);
        }
}

// Tries the first index past the end, a negative one and one far outside, and expects the whole
// parameter array to keep its bytes.
TEST (Lifecycle, ParameterIndicesOutsideTheListAreIgnored)
{
    VivivurDezidoriDSP engine;
    float before[VivivurDezidoriDSP::numParameters];
    std::copy (std::begin (engine.params), std::end (engine.params), before);
    // This passes only while there are at most seven parameters. Adding one makes 7 a valid index,
    // and the test then has to move with the list.
    engine.setParameter (7, 0.123f);
    engine.setParameter (-1, 0.123f);
    engine.setParameter (1000, 0.123f);
    EXPECT_EQ (std::memcmp (engine.params, before, sizeof (before)), 0);
    // A valid index with the same value must be stored, which shows that setParameter doesn't
    // simply ignore each call.
    engine.setParameter (3, 0.123f);
    EXPECT_EQ (engine.params[3], 0.123f);
}

TEST (Lifecycle, FirstBlockJumpsTheSmoothersLaterBlocksRamp)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        // 1102 steps at 44100 Hz and 1200 at 48000 Hz.
        const int ramp = static_cast<int> (std::floor (0.025 * rate));
        auto engine = makeEngine (rate, 4096, withMode (0, 0.2f, 0.0f));
        // The first block after prepare must put the smoothers straight on their targets. Starting
        // a ramp there would make the pedal fade in from whatever values the smoothers held.
        // Silence will do as input, since only the smoothers are read.
        run (*engine, { std::vector<float> (64, 0.0f) }, { 64 });
        EXPECT_EQ (engine->mixSmoother.getCurrentValue(), 0.2f);
        EXPECT_FALSE (engine->mixSmoother.isSmoothing());
        EXPECT_FALSE (engine->driveSmoother.isSmoothing());
        EXPECT_FALSE (engine->firstBlock);

        engine->setParameter (4, 0.8f);
        engine->setParameter (0, 1.0f);
        // Stops one sample short of the ramp's end, so that its length is pinned to the sample by
        // this run and the next.
        run (*engine, { std::vector<float> (static_cast<size_t> (ramp - 1), 0.0f) }, { ramp - 1 });
        EXPECT_TRUE (engine->mixSmoother.isSmoothing());
        EXPECT_TRUE (engine->driveSmoother.isSmoothing());
        // At 44100 Hz this expects 0.2 + 0.6 * 1101 / 1102, about 0.7995. A straight line is
        // assumed, so another ramp shape would have to change this formula.
        EXPECT_NEAR (engine->mixSmoother.getCurrentValue(), 0.2 + 0.6 * (ramp - 1) / ramp, 1e-4);

        // The last step. The smoother must stop and sit exactly on 0.8, without a rounding error
        // left over from the added steps.
        run (*engine, { std::vector<float> (1, 0.0f) }, { 1 });
        EXPECT_FALSE (engine->mixSmoother.isSmoothing());
        EXPECT_FALSE (engine->driveSmoother.isSmoothing());
        EXPECT_EQ (engine->mixSmoother.getCurrentValue(), 0.8f);

        // Re-preparing jumps again.
        engine->prepare (rate, 4096);
        engine->setParameter (4, 0.4f);
        run (*engine, { std::vector<float> (64, 0.0f) }, { 64 });
        EXPECT_EQ (engine->mixSmoother.getCurrentValue(), 0.4f);
    }
}

TEST (Lifecycle, DriveFollowsOriginScaledByTheMode)
{
    // In mode 1 the origin runs in a straight line from 4 to 30 dB, so 0.5 gives 17 dB. Mode 0
    // scales those decibels by 0.55 (2.2 and 16.5) and mode 2 by 1.3 (5.2 and 39). The scaling
    // acts on the decibels, not on the linear gain.
    const struct { float origin; int mode; double db; } cases[] = {
        { 0.0f, 0, 2.2 }, { 1.0f, 0, 16.5 }, { 0.0f, 1, 4.0 }, { 1.0f, 1, 30.0 }, { 0.0f, 2, 5.2 }, { 1.0f, 2, 39.0 }, { 0.5f, 1, 17.0 },
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine (44100.0, 512, withMode (c.mode, 1.0f, c.origin));
        run (*engine, { std::vector<float> (16, 0.0f) }, { 16 });
        // The smoother holds a linear gain, so 17 dB becomes 10^(17/20), about 7.08. The tolerance
        // grows with the expected gain because 39 dB is already about 89.
        EXPECT_NEAR (engine->driveSmoother.getTargetValue(), std::pow (10.0, c.db / 20.0), 1e-4 * std::pow (10.0, c.db / 20.0))
            << "origin " << c.origin << " mode " << c.mode;
    }
}

TEST (Lifecycle, ModeIsRoundedAndClamped)
{
    // The values on either side of a half check rounding: 0.4 gives 0 and 0.6 gives 1, where
    // cutting off the fraction would give 0 for both. -3 and 7 check that values outside the range
    // end at the nearest mode.
    const struct { float value; int mode; } cases[] = { { -3.0f, 0 }, { 0.4f, 0 }, { 0.6f, 1 }, { 1.4f, 1 }, { 1.6f, 2 }, { 7.0f, 2 } };
    for (const auto& c : cases)
    {
        auto engine = makeEngine (44100.0, 512, {});
        engine->setParameter (5, c.value);
        run (*engine, { std::vector<float> (16, 0.0f) }, { 16 });
        EXPECT_EQ (engine->currentMode, c.mode) << "value " << c.value;
    }
}

// Runs long enough for the search to change the populations, switches the mode, and compares the
// result of one more sample with freshly seeded populations. The origin of 0.3 is used on both
// sides because seeding depends on it.
TEST (Lifecycle, ModeChangeReseedsBothPopulationsAndClearsTheTimer)
{
    auto engine = makeEngine (44100.0, 512, withMode (0, 1.0f, 0.3f));
    const auto input = dsptest::noise (512 * 40, 0.4f, 2u);
    run (*engine, { input, input }, { 512 });
    const Population seededLeft = [] { Population p; seedPopulation (p, leftSeed, 0.3f); return p; }();
    const Population seededRight = [] { Population p; seedPopulation (p, rightSeed, 0.3f); return p; }();
    // Without this the later comparison could succeed simply because the populations had never
    // moved away from their seeds.
    ASSERT_NE (std::memcmp (&engine->populations[0], &seededLeft, sizeof (Population)), 0);
    ASSERT_GT (engine->searchTimer, 0.0f);
    const float lfo = engine->lfoTime;

    engine->setParameter (5, 2.0f);
    EXPECT_EQ (engine->currentMode, 0) << "the change waits for the next host block";

    // A single sample is the shortest block that takes up the mode change, so the state can be
    // read before the search has time for another step. It is cleared because a new AudioBuffer
    // doesn't promise zeros.
    juce::AudioBuffer<float> tiny (2, 1);
    tiny.clear();
    // Read before the switch and compared with the seeded state afterwards, to show that the
    // generator had advanced and was really set back.
    const auto leftState = engine->populations[0].rngState;
    engine->process (tiny);
    ASSERT_NE (leftState, seededLeft.rngState);
    EXPECT_EQ (engine->currentMode, 2);
    EXPECT_EQ (std::memcmp (&engine->populations[0].individuals, &seededLeft.individuals, sizeof (seededLeft.individuals)), 0);
    EXPECT_EQ (std::memcmp (&engine->populations[1].individuals, &seededRight.individuals, sizeof (seededRight.individuals)), 0);
    EXPECT_EQ (engine->populations[0].rngState, seededLeft.rngState);
    EXPECT_EQ (engine->populations[1].rngState, seededRight.rngState);
    EXPECT_TRUE (dsptest::sameGenome (engine->populations[0].smoothed, seededLeft.individuals[0]));
    // One sample was processed after the timer was cleared.
    EXPECT_LE (engine->searchTimer, 1.0f / 44100.0f);
    // The LFO time goes on through a mode change, unlike the search timer, so it must have grown
    // by the one processed sample.
    EXPECT_GT (engine->lfoTime, lfo);
}


TEST (AudioPath, HistoryHoldsTheHighPassedChannelMeanBeforeTheDrive)
{
    // The search listens to what the player plays: the mean of both internal channels after the
    // 60 Hz high-pass, never the driven signal, whatever the mode, drive and host-block cutting.
    const struct { int channels, mode; float origin; std::vector<int> hostBlocks; int length; } cases[] = {
        { 2, 0, 0.0f, { 512 }, 1500 },
        { 2, 2, 1.0f, { 100, 333 }, 1300 },
        { 2, 1, 0.5f, { 1000 }, 2000 },
        { 1, 1, 0.7f, { 64 }, 700 },
        { 1, 2, 1.0f, { 512 }, 300 }, // less than a full history: the rest is still the zeros of prepare
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, mode " << c.mode << ", origin " << c.origin << ", " << c.length << " samples");
        // The two channels carry different signals, so a history filled from one of them alone,
        // instead of their mean, would not match.
        std::vector<std::vector<float>> input { dsptest::noise (c.length, 0.4f, 300u) };
        if (c.channels == 2)
            input.push_back (dsptest::sine (c.length, 90.0, 44100.0, 0.6f));

        // The drive follows the origin, which differs between the cases. History entries taken
        // after the drive would therefore be off by the gain, while the expected values below
        // contain no drive.
        auto engine = makeEngine (44100.0, 512, withMode (c.mode, 0.5f, c.origin));
        run (*engine, input, c.hostBlocks);

        juce::dsp::StateVariableTPTFilter<float> highPass;
        highPass.prepare ({ 44100.0, 512, 2 });
        highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        highPass.setCutoffFrequency (60.0f);
        // Works as a sliding window: the oldest value is dropped from the front and the newest
        // added at the back, so the vector keeps the history's length and runs from oldest to
        // newest. With 300 samples, the zeros it started with are still at the front.
        std::vector<float> expected (VivivurDezidoriDSP::historySize, 0.0f);
        for (int i = 0; i < c.length; ++i)
        {
            const auto x = static_cast<size_t> (i);
            const float left = highPass.processSample (0, input[0][x]);
            // A mono engine feeds its second internal channel a copy of the input. That channel
            // has its own filter state here too, so the mean is formed in the same way for mono
            // and stereo.
            const float right = highPass.processSample (1, input[c.channels == 2 ? 1 : 0][x]);
            expected.erase (expected.begin());
            expected.push_back ((left + right) * 0.5f);
        }

        // The write position is where the next sample will go, which in a ring is also the oldest
        // entry. It starts at 0 and moves on by one per sample, hence the remainder.
        ASSERT_EQ (engine->historyWritePosition, c.length % VivivurDezidoriDSP::historySize);
        // Reads the ring from its oldest entry and wraps at the end, which puts it in the same
        // order as the expected vector.
        for (int j = 0; j < VivivurDezidoriDSP::historySize; ++j)
            ASSERT_EQ (engine->history[(engine->historyWritePosition + j) % VivivurDezidoriDSP::historySize], expected[static_cast<size_t> (j)])
                << "entry " << j << " from the oldest";
    }
}

TEST (AudioPath, VoicesGlideTowardsTheirTargetsOncePerChunk)
{
    // On silence no search step runs, so a target set by hand is approached only through the
    // 0.09 s glide, in seconds of audio whatever the chunk length; the filters are designed from
    // the gliding genome, not from the target.
    const Genome targets[2] = { { { 0.9f, 0.1f, 0.8f, 0.2f, 0.95f } }, { { 0.15f, 0.85f, 0.05f, 0.9f, 0.1f } } };
    // The three cuttings last about the same time: 8800, 8704 and 8192 samples, or close to 0.2 s.
    // A glide with a fixed share per chunk would end in very different places after 275 chunks and
    // after 2.
    const struct { int chunk, chunks; } cuttings[] = { { 32, 275 }, { 512, 17 }, { 4096, 2 } };
    for (int mode = 0; mode < 3; ++mode)
        for (const auto& cutting : cuttings)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << ", chunks of " << cutting.chunk);
            auto engine = makeEngine (44100.0, cutting.chunk, withMode (mode, 1.0f));
            const std::vector<float> silence (static_cast<size_t> (cutting.chunk), 0.0f);
            // Must come before the targets are set by hand. The first process call after prepare
            // seeds both populations and would overwrite them.
            run (*engine, { silence, silence }, { cutting.chunk }); // seeds the populations

            Genome start[2];
            for (int p = 0; p < 2; ++p)
            {
                // Taken after the seeding block, so that the time counted below starts at this
                // value.
                start[p] = engine->populations[p].smoothed;
                engine->populations[p].target = targets[p];
            }
            for (int k = 0; k < cutting.chunks; ++k)
                run (*engine, { silence, silence }, { cutting.chunk });

            const double seconds = static_cast<double> (cutting.chunk * cutting.chunks) / 44100.0;
            const double remaining = std::exp (-seconds / 0.09);
            // Keeps the check meaningful: about 11 to 13 percent of the distance is left. Much
            // closer to 0 or 1, a wrong time constant would hardly show.
            ASSERT_LT (remaining, 0.2);
            ASSERT_GT (remaining, 0.05);
            for (int p = 0; p < 2; ++p)
                for (int g = 0; g < Genome::numGenes; ++g)
                {
                    // Only "Species" voices its second channel from the second population.
                    const bool glides = p == 0 || mode == 1;
                    // From a start of 0.5 towards 0.9 with 0.109 of the way left, the gene should
                    // read 0.9 + (0.5 - 0.9) * 0.109, about 0.856. Outside mode 1 the second
                    // population must stay where it started, although its target was changed too.
                    const double expected = glides ? targets[p].genes[g] + (start[p].genes[g] - targets[p].genes[g]) * remaining
                                                   : start[p].genes[g];
                    EXPECT_NEAR (engine->populations[p].smoothed.genes[g], expected, 1e-4) << "population " << p << " gene " << g;
                }

            for (int c = 0; c < 2; ++c)
            {
                // Decodes the genome as it stands after the last chunk. The live filters can match
                // it only if each chunk moves the genome first and designs the filters afterwards;
                // the other order would leave them one step behind.
                const auto voice = decodeGenome (engine->populations[mode == 1 ? c : 0].smoothed, modeProfiles[mode]);
                Biquad peak, shelf;
                designPeaking (peak, 44100.0, voice.peakFreq, 0.8f, voice.peakGainDb);
                // The shelf stays at 2500 Hz and takes just its gain from the genome, while the
                // peaking filter takes both its frequency and its gain.
                designHighShelf (shelf, 44100.0, 2500.0f, voice.shelfGainDb);
                const auto& livePeak = engine->peakFilters[c];
                const auto& liveShelf = engine->shelfFilters[c];
                EXPECT_TRUE (sameCoefficients (livePeak, peak)) << "peaking filter of channel " << c;
                EXPECT_TRUE (sameCoefficients (liveShelf, shelf)) << "shelf filter of channel " << c;
            }
        }
}
