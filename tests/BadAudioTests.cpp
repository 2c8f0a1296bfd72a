// Audio that is not sound (NaN, infinities from a broken plug-in earlier in the chain, denormals,
// numbers far beyond any real signal) must never make the pedal play anything but finite samples,
// and must not stay in it once ordinary audio returns.

#include "framework/PedalPluginProcessor.h"
#include "PluginHosting.h"
#include "pedal/VivivurPedal.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace testing_helpers;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;
constexpr int spoiltBlock = 10;
constexpr int numBlocks = 30;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float denormal = 1.0e-40f;

// What to spoil in one block of ordinary audio.
struct Spoiler
{
    const char* what;
    std::function<void (juce::AudioBuffer<float>&)> spoil;
};

void setEverywhere (juce::AudioBuffer<float>& buffer, int channel, float value)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (channel, i, value);
}

const std::vector<Spoiler>& nonFiniteSpoilers()
{
    static const std::vector<Spoiler> spoilers = {
        { "one NaN", [] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) b.setSample (c, 17, nan); } },
        { "one +Inf", [] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) b.setSample (c, 100, inf); } },
        { "one -Inf at the block's end", [] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) b.setSample (c, blockSize - 1, -inf); } },
        { "a block of NaN", [] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) setEverywhere (b, c, nan); } },
        { "a block of -Inf", [] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) setEverywhere (b, c, -inf); } },
        { "+Inf on the last channel only", [] (auto& b) { setEverywhere (b, b.getNumChannels() - 1, inf); } },
        { "NaN on the first channel only", [] (auto& b) { setEverywhere (b, 0, nan); } },
        { "a block of denormals", [] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) setEverywhere (b, c, denormal); } },
        { "one denormal", [] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) b.setSample (c, 5, -denormal); } },
    };
    return spoilers;
}

// Silence where a sample is not a number or infinite: what the pedal should hear instead. A playing
// pedal also hears denormals as silence (its audio thread flushes them); switched off, it passes
// them on as they are, like every other finite sample.
void silenceWhatIsNotSound (juce::AudioBuffer<float>& buffer, bool flushesDenormals)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto sample = buffer.getSample (c, i);
            if (! std::isfinite (sample) || (flushesDenormals && std::fpclassify (sample) == FP_SUBNORMAL))
                buffer.setSample (c, i, 0.0f);
        }
}

bool allSamplesFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

using PlayBlock = std::function<void (juce::AudioBuffer<float>&)>;

// Plays a noisy chord through two pedals, one of which gets a spoilt block where the other gets that
// block with silence in place of every bad sample. Both must play the same, bit for bit, at every
// block: the bad samples were heard as silence, on the dry path and the wet one, and nothing of them
// stays behind.
void expectHeardAsSilence (int numChannels, const Spoiler& spoiler, bool pedalPlays, const PlayBlock& playSpoilt,
                           const PlayBlock& playClean)
{
    juce::Random random (31);
    juce::AudioBuffer<float> spoilt (numChannels, blockSize), clean (numChannels, blockSize);

    for (int block = 0; block < numBlocks; ++block)
    {
        fillNoisyChord (spoilt, sampleRate, block * blockSize, random);
        if (block == spoiltBlock)
            spoiler.spoil (spoilt);
        clean.makeCopyOf (spoilt);
        silenceWhatIsNotSound (clean, pedalPlays);

        playSpoilt (spoilt);
        playClean (clean);

        ASSERT_TRUE (allSamplesFinite (spoilt)) << "block " << block;
        ASSERT_TRUE (buffersAreBitIdentical (spoilt, clean)) << "block " << block;
    }
}

std::unique_ptr<PedalPluginProcessor> makePedal (int numChannels, float mode)
{
    auto processor = std::make_unique<PedalPluginProcessor> (makePedalDefinition());
    if (! useChannels (*processor, numChannels))
        return nullptr;
    setRawValue (*processor, "mode", mode);
    setRawValue (*processor, "mix", 0.7f);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

enum class PedalState { on, footswitchOff, hostBypass };

PlayBlock playerFor (PedalPluginProcessor& processor, PedalState state)
{
    if (state == PedalState::footswitchOff)
        setRawValue (processor, "active", 0.0f);

    return [&processor, state] (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        if (state == PedalState::hostBypass)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
    };
}
} // namespace

TEST (BadAudio, NonFiniteAndDenormalSamplesAreHeardAsSilenceInEveryModeAndState)
{
    struct Run
    {
        PedalState state;
        float mode;
    };

    const Run runs[] = { { PedalState::on, 0.0f }, { PedalState::on, 1.0f }, { PedalState::on, 2.0f },
                         { PedalState::footswitchOff, 1.0f }, { PedalState::hostBypass, 1.0f } };

    for (const auto& run : runs)
        for (const int numChannels : { 1, 2 })
            for (const auto& spoiler : nonFiniteSpoilers())
            {
                SCOPED_TRACE (juce::String (spoiler.what) + ", state " + juce::String (static_cast<int> (run.state)) + ", mode "
                              + juce::String (run.mode) + ", " + juce::String (numChannels) + " channels");

                auto spoilt = makePedal (numChannels, run.mode);
                auto clean = makePedal (numChannels, run.mode);
                ASSERT_TRUE (spoilt != nullptr && clean != nullptr);

                expectHeardAsSilence (numChannels, spoiler, run.state == PedalState::on, playerFor (*spoilt, run.state),
                                     playerFor (*clean, run.state));
            }
}

// Finite input scaled far beyond any signal: the pedal must still play only finite samples. Where
// the overload overflows inside the pedal (squared levels beyond the float range, a driven filter
// beyond it), the pedal clears what it touched, so once ordinary audio returns it plays as loud as a
// pedal that never heard the overload. A burst that overflows nothing (1e15) is heard like any very
// loud signal: the level matching holds the wet sound at its gain limit until its slow power estimate
// has forgotten the burst, which takes many seconds; the output stays finite and bounded meanwhile.
TEST (BadAudio, OverloadsBeyondAnySignalNeverMakeTheOutputInfinite)
{
    constexpr float largest = std::numeric_limits<float>::max();

    struct Overload
    {
        const char* what;
        std::function<void (juce::AudioBuffer<float>&)> spoil;
        bool overflows;
    };

    const Overload overloads[] = {
        { "one sample of 1e30", [] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) b.setSample (c, 40, 1.0e30f); }, true },
        { "fifty samples of -1e20", [] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) for (int i = 0; i < 50; ++i) b.setSample (c, i, -1.0e20f); }, true },
        { "a block of 3e38", [] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) setEverywhere (b, c, 3.0e38f); }, true },
        { "the largest float, alternating in sign", [largest] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) for (int i = 0; i < b.getNumSamples(); ++i) b.setSample (c, i, i % 2 == 0 ? largest : -largest); }, true },
        { "the lowest float on the last channel", [largest] (auto& b) { setEverywhere (b, b.getNumChannels() - 1, -largest); }, true },
        { "a block of 1e15", [] (auto& b) { for (int c = 0; c < b.getNumChannels(); ++c) setEverywhere (b, c, 1.0e15f); }, false },
    };

    constexpr int recoveryBlocks = 3;    // blocks after the overload that may still carry it (the dry delay, a chunk's lag)
    constexpr int blocksAfter = 200;     // over a second of ordinary audio afterwards

    for (const float mode : { 0.0f, 1.0f, 2.0f })
        for (const int numChannels : { 1, 2 })
            for (const auto& overload : overloads)
            {
                SCOPED_TRACE (juce::String (overload.what) + ", mode " + juce::String (mode) + ", " + juce::String (numChannels) + " channels");

                auto overloaded = makePedal (numChannels, mode);
                auto spared = makePedal (numChannels, mode);
                ASSERT_TRUE (overloaded != nullptr && spared != nullptr);

                juce::Random random (5);
                juce::AudioBuffer<float> buffer (numChannels, blockSize), ordinary (numChannels, blockSize);
                juce::MidiBuffer midi;
                double overloadedEnergy = 0.0, sparedEnergy = 0.0;

                for (int block = 0; block < spoiltBlock + 1 + blocksAfter; ++block)
                {
                    fillNoisyChord (ordinary, sampleRate, block * blockSize, random);
                    buffer.makeCopyOf (ordinary);
                    if (block == spoiltBlock)
                        overload.spoil (buffer);

                    overloaded->processBlock (buffer, midi);
                    spared->processBlock (ordinary, midi);
                    ASSERT_TRUE (allSamplesFinite (buffer)) << "block " << block;

                    if (block <= spoiltBlock + recoveryBlocks)
                        continue;

                    // The level gain is limited to 4 and the wet signal is shaped, so nothing louder can come out.
                    ASSERT_LT (buffer.getMagnitude (0, blockSize), 4.0f) << "block " << block;
                    if (block > spoiltBlock + blocksAfter / 2)
                        for (int c = 0; c < numChannels; ++c)
                        {
                            overloadedEnergy += std::pow (buffer.getRMSLevel (c, 0, blockSize), 2.0);
                            sparedEnergy += std::pow (ordinary.getRMSLevel (c, 0, blockSize), 2.0);
                        }
                }

                // Within 3 dB of the pedal that was spared.
                if (overload.overflows)
                {
                    EXPECT_NEAR (10.0 * std::log10 (overloadedEnergy / sparedEnergy), 0.0, 3.0);
                }
            }
}

// The same through the built bundle in a host: the playing pedal in each mode, the footswitch and
// the host's own bypass all hear bad samples as silence.
TEST (BadAudio, TheHostedPedalHearsBadSamplesAsSilence)
{
    struct Run
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;  // host parameter names and normalised values
        bool pedalPlays;
    };

    const Run runs[] = {
        { "Finch", { { "Mode", 0.0f } }, true },
        { "Species", { { "Mode", 0.5f } }, true },
        { "Dezidori", { { "Mode", 1.0f } }, true },
        { "switched off", { { "Active", 0.0f } }, false },
        { "bypassed by the host", { { "Bypass", 1.0f } }, false },
    };
    const auto& spoilers = nonFiniteSpoilers();
    const Spoiler chosen[] = { spoilers[0], spoilers[4], spoilers[5], spoilers[7] };

    for (const auto& run : runs)
        for (const int numChannels : { 1, 2 })
            for (const auto& spoiler : chosen)
            {
                SCOPED_TRACE (juce::String (spoiler.what) + ", " + run.what + ", " + juce::String (numChannels) + " channels");

                auto spoilt = testing_helpers::loadVst3 (testing_helpers::builtVst3Bundle(), sampleRate, blockSize, numChannels);
                auto clean = testing_helpers::loadVst3 (testing_helpers::builtVst3Bundle(), sampleRate, blockSize, numChannels);
                ASSERT_TRUE (spoilt != nullptr && clean != nullptr);

                for (auto* instance : { spoilt.get(), clean.get() })
                    for (const auto& [name, value] : run.settings)
                    {
                        auto* parameter = testing_helpers::parameterNamed (*instance, name);
                        ASSERT_NE (parameter, nullptr) << name;
                        parameter->setValueNotifyingHost (value);
                    }

                auto playerOf = [] (juce::AudioPluginInstance& instance)
                {
                    return [&instance] (juce::AudioBuffer<float>& buffer)
                    {
                        juce::MidiBuffer midi;
                        instance.processBlock (buffer, midi);
                    };
                };

                expectHeardAsSilence (numChannels, spoiler, run.pedalPlays, playerOf (*spoilt), playerOf (*clean));
            }
}
