// A host compensates the latency the pedal reports whether the pedal is on or off, so every path that
// leaves the sound alone (the footswitch, the host's bypass, a dry mix) delays it by that latency, and
// switching between them continues the stream sample for sample.

#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurDezidoriDSP.h"
#include "pedal/VivivurPedal.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace testing_helpers;

namespace
{
enum class Off { footswitch, hostBypass };

const char* describe (Off off) { return off == Off::footswitch ? "footswitch" : "host bypass"; }

// One block as the host plays it: through the host's bypass when that is engaged, otherwise the
// normal callback with the footswitch as it stands.
void playBlock (PedalPluginProcessor& processor, juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    juce::MidiBuffer midi;
    if (hostBypassed)
        processor.processBlockBypassed (buffer, midi);
    else
        processor.processBlock (buffer, midi);
}

// A distinct value for every sample and channel, exact in single precision.
float ramp (int t, int channel) { return static_cast<float> (t + 1 + channel * 100000) / 4096.0f; }
} // namespace

// With an engine that negates what it is given, the pedal's sound and the off path's are told apart
// by their sign, so the weight w of the pedal's sound in every output sample can be read back from
// the audio: y = w * -x + (1 - w) * x late by the latency. Settled, the output is exactly one or the
// other; each switch fades w over the fade time without a jump, a switch back during a fade turns it
// round where it stands, and the engine rests (is not called) once a fade to off is over. A pedal
// whose first block after prepare already asks for off has nothing to fade from: it is off from its
// first sample, and only its later switches fade.
TEST (OffPath, EverySwitchFadesBetweenTheEngineAndTheInputLateByTheLatency)
{
    struct Case
    {
        Off off;
        int numChannels;
        int latency;
        int blockSize;
        bool startsOff = false;
    };

    const Case cases[] = {
        { Off::footswitch, 2, 3, 64 },  { Off::footswitch, 1, 3, 64 },  { Off::hostBypass, 2, 3, 64 },
        { Off::hostBypass, 1, 3, 64 },  { Off::footswitch, 2, 0, 64 },  { Off::hostBypass, 1, 0, 64 },
        { Off::footswitch, 2, 100, 7 }, { Off::hostBypass, 2, 100, 7 },  // blocks shorter than the delay
        { Off::footswitch, 2, 3, 512 }, { Off::hostBypass, 1, 3, 512 },  // every fade ends within a block
        { Off::footswitch, 2, 3, 64, true }, { Off::hostBypass, 1, 3, 64, true }, { Off::hostBypass, 2, 100, 7, true },
    };

    // on, off, off, on, off, on, on, off, ... then long enough off and on to settle
    const bool offPattern[] = { false, true, true, false, true, false, false, true, true, true, false, true };
    constexpr double sampleRate = 44100.0;
    const int fadeLength = static_cast<int> (std::lround (SwitchFade::seconds * sampleRate));
    // The raised cosine's steepest step, and room for the rounding of reading w back.
    const double largestStep = std::sin (juce::MathConstants<double>::pi / (2.0 * fadeLength)) + 1.0e-4;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (describe (c.off)) + ", " + juce::String (c.numChannels) + " channels, latency "
                      + juce::String (c.latency) + ", blocks of " + juce::String (c.blockSize) + (c.startsOff ? ", off from the start" : ""));

        auto log = std::make_shared<EngineLog>();
        log->latencySamples = c.latency;
        PedalPluginProcessor processor (makeSpyPedalDefinition (log));
        ASSERT_TRUE (useChannels (processor, c.numChannels));
        processor.prepareToPlay (sampleRate, c.blockSize);
        log->calls.clear();

        juce::AudioBuffer<float> buffer (c.numChannels, c.blockSize);
        double w = c.startsOff ? 0.0 : 1.0;  // the pedal's weight in the sample before
        int lastSwitch = -fadeLength;
        bool wasOff = c.startsOff;
        int expectedProcessCalls = 0, expectedResumes = 0;
        const int patternStart = c.startsOff ? 1 : 0;  // one block off before the pattern
        const int patternLength = static_cast<int> (std::size (offPattern));
        const int numBlocks = patternStart + patternLength + 2 * fadeLength / c.blockSize + 2;

        for (int block = 0; block < numBlocks; ++block)
        {
            const auto step = block - patternStart;
            const bool off = step < 0 ? true
                                      : step < patternLength ? offPattern[step]
                                                             : block < numBlocks - fadeLength / c.blockSize - 1;
            const auto first = block * c.blockSize;
            if (off != wasOff)
                lastSwitch = first;

            expectedProcessCalls += ! off || w > 0.0 ? 1 : 0;
            expectedResumes += ! off && exactlyEqual (w, 0.0) ? 1 : 0;
            wasOff = off;

            if (c.off == Off::footswitch)
                setRawValue (processor, "active", off ? 0.0f : 1.0f);

            for (int channel = 0; channel < c.numChannels; ++channel)
                for (int i = 0; i < c.blockSize; ++i)
                    buffer.setSample (channel, i, ramp (first + i, channel));

            playBlock (processor, buffer, off && c.off == Off::hostBypass);

            for (int i = 0; i < c.blockSize; ++i)
            {
                const auto t = first + i;
                const auto x = ramp (t, 0);
                const auto late = t < c.latency ? 0.0f : ramp (t - c.latency, 0);
                const auto y = buffer.getSample (0, i);
                const double target = off ? 0.0 : 1.0;

                if (t - lastSwitch >= fadeLength)
                {
                    // Settled: exactly one sound or the other, on every channel.
                    for (int channel = 0; channel < c.numChannels; ++channel)
                        ASSERT_EQ (buffer.getSample (channel, i), off ? (t < c.latency ? 0.0f : ramp (t - c.latency, channel)) : -ramp (t, channel))
                            << "block " << block << ", channel " << channel << ", sample " << i;
                    w = target;
                    continue;
                }

                const double now = (static_cast<double> (late) - y) / (static_cast<double> (late) + x);
                ASSERT_GE (now, -1.0e-4) << "block " << block << ", sample " << i;
                ASSERT_LE (now, 1.0 + 1.0e-4) << "block " << block << ", sample " << i;
                ASSERT_LE (std::abs (now - w), largestStep) << "block " << block << ", sample " << i;
                // Always on the way to where the switch stands now.
                ASSERT_LE ((target - now) * (target > 0.5 ? 1.0 : -1.0), (target - w) * (target > 0.5 ? 1.0 : -1.0) + 1.0e-4)
                    << "block " << block << ", sample " << i;
                w = std::abs (now - target) < 1.0e-6 ? target : now;
            }
        }

        EXPECT_EQ (log->count (EngineCall::Kind::process), expectedProcessCalls);
        EXPECT_EQ (log->count (EngineCall::Kind::resume), expectedResumes);
        EXPECT_GT (expectedResumes, 0);
    }
}

// The real pedal: switched off by the footswitch, by the host's bypass, or on with "Mix" at 0, an
// impulse comes out at the same offset, the latency the processor reports.
TEST (OffPath, EveryPathThatLeavesTheSoundAlonePlaysAnImpulseAtTheReportedLatency)
{
    enum class Way { footswitchOff, hostBypass, dryMix };
    const Way ways[] = { Way::footswitchOff, Way::hostBypass, Way::dryMix };

    for (const double sampleRate : { 44100.0, 96000.0 })
        for (const int numChannels : { 1, 2 })
            for (const auto way : ways)
            {
                SCOPED_TRACE (juce::String (sampleRate) + " Hz, " + juce::String (numChannels) + " channels, way "
                              + juce::String (static_cast<int> (way)));

                PedalPluginProcessor processor (makePedalDefinition());
                ASSERT_TRUE (useChannels (processor, numChannels));
                processor.prepareToPlay (sampleRate, 256);
                const auto latency = processor.getLatencySamples();
                ASSERT_EQ (latency, VivivurDezidoriDSP().getLatencySamples());
                ASSERT_GT (latency, 0);

                setRawValue (processor, "mix", way == Way::dryMix ? 0.0f : 1.0f);
                setRawValue (processor, "active", way == Way::footswitchOff ? 0.0f : 1.0f);

                // Silence while the switch fades.
                juce::AudioBuffer<float> buffer (numChannels, 256);
                for (int played = 0; played <= SwitchFade::seconds * sampleRate; played += buffer.getNumSamples())
                {
                    buffer.clear();
                    playBlock (processor, buffer, way == Way::hostBypass);
                }

                buffer.clear();
                for (int channel = 0; channel < numChannels; ++channel)
                    buffer.setSample (channel, 0, 1.0f);
                playBlock (processor, buffer, way == Way::hostBypass);

                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        ASSERT_EQ (buffer.getSample (channel, i), i == latency ? 1.0f : 0.0f) << "channel " << channel << ", sample " << i;
            }
}

// The real pedal with "Mix" at 0 sounds its dry signal, the input at the latency, and so does its off
// path: switched off and on again mid-stream, the whole stream continues without a gap or a repeat.
// Settled, every sample is exactly the ramp's; during a fade it is a blend of two copies of the same
// ramp, except that just after switching on the engine's dry delay, emptied of what it held before,
// is still filling while the fade has barely begun.
TEST (OffPath, TheRealPedalAtADryMixContinuesARampAcrossEverySwitch)
{
    for (const auto off : { Off::footswitch, Off::hostBypass })
        for (const int numChannels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (describe (off)) + ", " + juce::String (numChannels) + " channels");

            PedalPluginProcessor processor (makePedalDefinition());
            ASSERT_TRUE (useChannels (processor, numChannels));
            constexpr int blockSize = 300;
            constexpr double sampleRate = 48000.0;
            processor.prepareToPlay (sampleRate, blockSize);
            const auto latency = processor.getLatencySamples();
            const int fadeLength = static_cast<int> (std::lround (SwitchFade::seconds * sampleRate));
            setRawValue (processor, "mix", 0.0f);

            juce::AudioBuffer<float> buffer (numChannels, blockSize);
            int lastSwitch = -fadeLength;
            for (int block = 0; block < 12; ++block)
            {
                const bool isOff = (block / 3) % 2 == 1;  // three on, three off, ...
                if (block > 0 && block % 3 == 0)
                    lastSwitch = block * blockSize;
                if (off == Off::footswitch)
                    setRawValue (processor, "active", isOff ? 0.0f : 1.0f);

                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (channel, i, ramp (block * blockSize + i, channel));

                playBlock (processor, buffer, isOff && off == Off::hostBypass);

                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const auto t = block * blockSize + i;
                        const auto expected = t < latency ? 0.0f : ramp (t - latency, channel);
                        if (t - lastSwitch >= fadeLength)
                            ASSERT_EQ (buffer.getSample (channel, i), expected)
                                << "block " << block << (isOff ? " (off)" : " (on)") << ", channel " << channel << ", sample " << i;
                        else
                            ASSERT_NEAR (buffer.getSample (channel, i), expected, 1.0e-3f * expected)
                                << "block " << block << (isOff ? " (off)" : " (on)") << ", channel " << channel << ", sample " << i;
                    }
            }
        }
}

// A host that bounces a track with the pedal switched off prepares the pedal afresh and tells it of
// the switch only with the first block: the bounce must be the input late by the latency from its
// first sample, however the switch arrived (the host's bypass, "Active" set before the block or
// restored with a saved state), on a fresh pedal and on one prepared again after playing. A switch
// after that first block still fades.
TEST (OffPath, AFirstBlockAfterPrepareAskingForOffIsExactFromItsFirstSample)
{
    enum class Arrival { hostBypass, footswitch, restoredState };
    const struct
    {
        const char* name;
        Arrival arrival;
    } arrivals[] = { { "host bypass", Arrival::hostBypass }, { "footswitch", Arrival::footswitch }, { "restored state", Arrival::restoredState } };

    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 256;
    const int fadeLength = static_cast<int> (std::lround (SwitchFade::seconds * sampleRate));

    juce::MemoryBlock stateWithPedalOff;
    {
        PedalPluginProcessor source (makePedalDefinition());
        setRawValue (source, "active", 0.0f);
        source.getStateInformation (stateWithPedalOff);
    }

    for (const auto& arrival : arrivals)
        for (const int numChannels : { 1, 2 })
            for (const bool playedBefore : { false, true })
            {
                SCOPED_TRACE (juce::String (arrival.name) + ", " + juce::String (numChannels) + " channels"
                              + (playedBefore ? ", prepared again after playing" : ", fresh"));

                PedalPluginProcessor processor (makePedalDefinition());
                ASSERT_TRUE (useChannels (processor, numChannels));
                processor.prepareToPlay (sampleRate, blockSize);
                juce::AudioBuffer<float> buffer (numChannels, blockSize);
                juce::Random random (7);

                if (playedBefore)
                {
                    for (int block = 0; block < 20; ++block)
                    {
                        fillNoisyChord (buffer, sampleRate, block * blockSize, random);
                        playBlock (processor, buffer, false);
                    }
                    processor.releaseResources();
                    processor.prepareToPlay (sampleRate, blockSize);
                }

                if (arrival.arrival == Arrival::footswitch)
                    setRawValue (processor, "active", 0.0f);
                else if (arrival.arrival == Arrival::restoredState)
                    processor.setStateInformation (stateWithPedalOff.getData(), static_cast<int> (stateWithPedalOff.getSize()));

                const auto latency = processor.getLatencySamples();
                ASSERT_GT (latency, 0);
                juce::AudioBuffer<float> input (numChannels, 8 * blockSize);
                fillNoisyChord (input, sampleRate, 0, random);

                for (int block = 0; block < 4; ++block)
                {
                    for (int channel = 0; channel < numChannels; ++channel)
                        buffer.copyFrom (channel, 0, input, channel, block * blockSize, blockSize);
                    playBlock (processor, buffer, arrival.arrival == Arrival::hostBypass);

                    for (int channel = 0; channel < numChannels; ++channel)
                        for (int i = 0; i < blockSize; ++i)
                        {
                            const auto t = block * blockSize + i;
                            ASSERT_EQ (buffer.getSample (channel, i), t < latency ? 0.0f : input.getSample (channel, t - latency))
                                << "block " << block << ", channel " << channel << ", sample " << i;
                        }
                }

                // Switched on: the pedal fades in from the input late by the latency.
                setRawValue (processor, "active", 1.0f);
                float largestChange = 0.0f;
                for (int block = 4; block < 8; ++block)
                {
                    for (int channel = 0; channel < numChannels; ++channel)
                        buffer.copyFrom (channel, 0, input, channel, block * blockSize, blockSize);
                    playBlock (processor, buffer, false);

                    for (int channel = 0; channel < numChannels; ++channel)
                        for (int i = 0; i < blockSize; ++i)
                        {
                            const auto sinceSwitch = (block - 4) * blockSize + i;
                            const auto change = std::abs (buffer.getSample (channel, i) - input.getSample (channel, block * blockSize + i - latency));
                            if (sinceSwitch == 0)
                            {
                                ASSERT_LT (change, 1.0e-4f) << "switching on jumped to the pedal's sound at once";
                            }
                            if (sinceSwitch >= fadeLength)
                                largestChange = std::max (largestChange, change);
                        }
                }
                EXPECT_GT (largestChange, 0.01f) << "the pedal never came in";
            }
}
