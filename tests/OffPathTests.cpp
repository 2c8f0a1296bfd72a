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

// With an engine that negates what it is given, on blocks and off blocks are told apart by their
// sign: off blocks must carry the input exactly the engine's latency late, continuing across every
// switch, and the engine never hears them.
TEST (OffPath, OffBlocksCarryTheInputLateByTheEngineLatencyAcrossEverySwitch)
{
    struct Case
    {
        Off off;
        int numChannels;
        int latency;
        int blockSize;
    };

    const Case cases[] = {
        { Off::footswitch, 2, 3, 64 },  { Off::footswitch, 1, 3, 64 },  { Off::hostBypass, 2, 3, 64 },
        { Off::hostBypass, 1, 3, 64 },  { Off::footswitch, 2, 0, 64 },  { Off::hostBypass, 1, 0, 64 },
        { Off::footswitch, 2, 100, 7 }, { Off::hostBypass, 2, 100, 7 },  // blocks shorter than the delay
    };

    // on, off, off, on, off, on, on, off, ...
    const bool offPattern[] = { false, true, true, false, true, false, false, true, true, true, false, true };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (describe (c.off)) + ", " + juce::String (c.numChannels) + " channels, latency "
                      + juce::String (c.latency) + ", blocks of " + juce::String (c.blockSize));

        auto log = std::make_shared<EngineLog>();
        log->latencySamples = c.latency;
        PedalPluginProcessor processor (makeSpyPedalDefinition (log));
        ASSERT_TRUE (useChannels (processor, c.numChannels));
        processor.prepareToPlay (44100.0, c.blockSize);
        log->calls.clear();

        juce::AudioBuffer<float> buffer (c.numChannels, c.blockSize);
        int onBlocks = 0;

        for (int block = 0; block < static_cast<int> (std::size (offPattern)); ++block)
        {
            const bool off = offPattern[block];
            if (c.off == Off::footswitch)
                setRawValue (processor, "active", off ? 0.0f : 1.0f);

            const auto first = block * c.blockSize;
            for (int channel = 0; channel < c.numChannels; ++channel)
                for (int i = 0; i < c.blockSize; ++i)
                    buffer.setSample (channel, i, ramp (first + i, channel));

            playBlock (processor, buffer, off && c.off == Off::hostBypass);
            onBlocks += off ? 0 : 1;

            for (int channel = 0; channel < c.numChannels; ++channel)
                for (int i = 0; i < c.blockSize; ++i)
                {
                    const auto t = first + i;
                    const auto expected = ! off ? -ramp (t, channel) : t < c.latency ? 0.0f : ramp (t - c.latency, channel);
                    ASSERT_EQ (buffer.getSample (channel, i), expected) << "block " << block << ", channel " << channel << ", sample " << i;
                }
        }

        EXPECT_EQ (log->count (EngineCall::Kind::process), onBlocks);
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

                juce::AudioBuffer<float> buffer (numChannels, 256);
                buffer.clear();
                for (int channel = 0; channel < numChannels; ++channel)
                    buffer.setSample (channel, 0, 1.0f);
                playBlock (processor, buffer, way == Way::hostBypass);

                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        ASSERT_EQ (buffer.getSample (channel, i), i == latency ? 1.0f : 0.0f) << "channel " << channel << ", sample " << i;
            }
}

// The real pedal with "Mix" at 0 sounds its dry signal, the input at the latency; switched off and
// on again mid-stream, the off blocks continue that same stream without a gap or a repeat. (The
// first samples after switching back on come from the engine's own dry delay, which stood still
// while the pedal was off, so only the off blocks are held to the ramp.)
TEST (OffPath, TheRealPedalContinuesARampOnEveryOffBlock)
{
    for (const auto off : { Off::footswitch, Off::hostBypass })
        for (const int numChannels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (describe (off)) + ", " + juce::String (numChannels) + " channels");

            PedalPluginProcessor processor (makePedalDefinition());
            ASSERT_TRUE (useChannels (processor, numChannels));
            constexpr int blockSize = 300;
            processor.prepareToPlay (48000.0, blockSize);
            const auto latency = processor.getLatencySamples();
            setRawValue (processor, "mix", 0.0f);

            juce::AudioBuffer<float> buffer (numChannels, blockSize);
            for (int block = 0; block < 12; ++block)
            {
                const bool isOff = (block / 3) % 2 == 1;  // three on, three off, ...
                if (off == Off::footswitch)
                    setRawValue (processor, "active", isOff ? 0.0f : 1.0f);

                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (channel, i, ramp (block * blockSize + i, channel));

                playBlock (processor, buffer, isOff && off == Off::hostBypass);

                if (block == 0 || (block % 3 == 0 && ! isOff))
                    continue;  // the very start, and the engine's stale dry delay just after switching on

                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_EQ (buffer.getSample (channel, i), ramp (block * blockSize + i - latency, channel))
                            << "block " << block << (isOff ? " (off)" : " (on)") << ", channel " << channel << ", sample " << i;
            }
        }
}
