// Stomping the footswitch or bypassing the pedal in the host, as players and DAWs do, on held and
// dying notes: every switch fades between the pedal's sound and the sound it lets through, and a
// pedal switched back on plays nothing it heard before it went off.

#include "framework/PedalPluginProcessor.h"
#include "pedal/VivivurPedal.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

using namespace testing_helpers;

namespace
{
constexpr double sampleRate = 44100.0;

// Switches fall on multiples of this, which are block boundaries for every host block size tried.
constexpr int grid = 8192;

enum class Way { footswitch, hostBypass };

const char* describe (Way way) { return way == Way::footswitch ? "footswitch" : "host bypass"; }

using Signal = std::vector<float>;

// A note as a string gives it: a fundamental and seven harmonics falling off as 1/k, a 5 ms attack
// from its onset, then held at its level (decaySeconds 0) or dying away.
void addNote (Signal& x, int onset, int end, double frequency, float amplitude, double decaySeconds = 0.0)
{
    double norm = 0.0;
    for (int k = 1; k <= 8; ++k)
        norm += 1.0 / k;

    for (int i = onset; i < std::min (end, static_cast<int> (x.size())); ++i)
    {
        const double t = (i - onset) / sampleRate;
        double sum = 0.0;
        for (int k = 1; k <= 8; ++k)
            sum += std::sin (juce::MathConstants<double>::twoPi * frequency * k * t) / k;

        const double envelope = std::min (1.0, t / 0.005) * (decaySeconds > 0.0 ? std::exp (-t / decaySeconds) : 1.0);
        x[static_cast<size_t> (i)] += amplitude * static_cast<float> (envelope * sum / norm);
    }
}

// The noisy A-minor chord of the other tests, as one channel's signal.
void addChord (Signal& x, int onset, int end, float amplitude)
{
    juce::AudioBuffer<float> chord (1, end - onset);
    juce::Random random (7);
    fillNoisyChord (chord, sampleRate, 0, random, amplitude);
    std::copy (chord.getReadPointer (0), chord.getReadPointer (0) + chord.getNumSamples(), x.begin() + onset);
}

struct Voice
{
    int mode;
    float origin;
};

// Plays a signal (the same on both channels) through a freshly prepared pedal in host blocks of
// blockSize. The pedal starts on and is switched the other way by `way` at each of `switches`
// (sample positions on block boundaries). Returns the left and right outputs.
std::vector<Signal> play (const Signal& input, const Voice& voice, float mix, Way way, int blockSize,
                          const std::vector<int>& switches)
{
    PedalPluginProcessor processor (makePedalDefinition());
    setRawValue (processor, "mode", static_cast<float> (voice.mode));
    setRawValue (processor, "origin", voice.origin);
    setRawValue (processor, "mix", mix);
    processor.prepareToPlay (sampleRate, blockSize);

    std::vector<Signal> out (2, Signal (input.size()));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    bool on = true;
    size_t nextSwitch = 0;

    for (int start = 0; start < static_cast<int> (input.size()); start += blockSize)
    {
        if (nextSwitch < switches.size() && switches[nextSwitch] == start)
        {
            on = ! on;
            ++nextSwitch;
        }
        if (way == Way::footswitch)
            setRawValue (processor, "active", on ? 1.0f : 0.0f);

        const int n = std::min (blockSize, static_cast<int> (input.size()) - start);
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data() + start, n);

        if (way == Way::hostBypass && ! on)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, out[static_cast<size_t> (c)].begin() + start);
    }
    return out;
}

float largestStep (const Signal& x, int from, int to)
{
    float largest = 0.0f;
    for (int i = std::max (from, 1); i < to; ++i)
        largest = std::max (largest, std::abs (x[static_cast<size_t> (i)] - x[static_cast<size_t> (i - 1)]));
    return largest;
}

double rms (const Signal& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i)];
    return std::sqrt (sum / (to - from));
}

const Voice voices[] = { { 0, 0.2f }, { 1, 0.5f }, { 2, 0.9f } };
} // namespace

// Each switch sounds like the music around it: the largest step from one sample to the next within
// 50 ms of a switch is no larger than 1.5 times the largest step of the same output far from every
// switch, both while the pedal plays and while it is off.
TEST (Switching, NoSwitchStepsFurtherThanTheMusicAroundIt)
{
    constexpr int length = 12 * grid;
    const std::vector<int> switches { 3 * grid, 5 * grid, 6 * grid, 9 * grid };  // off, on, off, on

    Signal held (length, 0.0f), plucked (length, 0.0f);
    addNote (held, 0, length, 110.0, 0.4f);
    for (int onset = 0; onset < length; onset += 33075)
        addNote (plucked, onset, length, 196.0, 0.5f, 0.6);

    const struct
    {
        const char* name;
        const Signal* signal;
    } notes[] = { { "held note", &held }, { "plucked notes", &plucked } };

    const int within = static_cast<int> (0.05 * sampleRate);
    const int skipAtStart = static_cast<int> (0.1 * sampleRate);  // the start after preparing is no switch
    float worstRatio = 0.0f;

    for (const auto& note : notes)
        for (const auto& voice : voices)
            for (const float mix : { 1.0f, 0.5f })
                for (const auto way : { Way::footswitch, Way::hostBypass })
                    for (const int blockSize : { 1, 64, 512, 8192 })
                    {
                        SCOPED_TRACE (testing::Message() << note.name << ", mode " << voice.mode << ", origin " << voice.origin
                                                         << ", mix " << mix << ", " << describe (way) << ", blocks of " << blockSize);
                        const auto out = play (*note.signal, voice, mix, way, blockSize, switches);

                        for (const auto& channel : out)
                        {
                            float away = 0.0f;
                            int from = skipAtStart;
                            for (const int s : switches)
                            {
                                away = std::max (away, largestStep (channel, from, s - within));
                                from = s + 2 * within;
                            }
                            away = std::max (away, largestStep (channel, from, length));
                            ASSERT_GT (away, 0.0f);

                            for (const int s : switches)
                            {
                                const auto step = largestStep (channel, s, s + within);
                                worstRatio = std::max (worstRatio, step / away);
                                EXPECT_LE (step, 1.5f * away) << "switch at sample " << s;
                            }
                        }
                    }

    std::cout << "largest step within a switch: " << worstRatio << " x the largest away from the switches" << std::endl;
}

// Switched off in the middle of a loud chord and on again, seconds later, into digital silence: the
// pedal holds nothing from the chord that it could play back.
TEST (Switching, SwitchedOnIntoSilenceItPlaysNothingFromBeforeItWentOff)
{
    constexpr int length = 12 * grid;
    const std::vector<int> switches { 3 * grid, 7 * grid };  // off in the chord, on in the silence

    Signal input (length, 0.0f);
    addChord (input, 0, 5 * grid, 0.5f);

    const int halfSecond = static_cast<int> (0.5 * sampleRate);
    float loudest = 0.0f;

    for (const auto& voice : voices)
        for (const auto way : { Way::footswitch, Way::hostBypass })
            for (const int blockSize : { 64, 512, 8192 })
            {
                SCOPED_TRACE (testing::Message() << "mode " << voice.mode << ", " << describe (way) << ", blocks of " << blockSize);
                const auto out = play (input, voice, 1.0f, way, blockSize, switches);

                for (const auto& channel : out)
                {
                    ASSERT_GT (largestStep (channel, 0, 3 * grid), 0.01f);  // the chord was played, and loud

                    float peak = 0.0f;
                    for (int i = switches[1]; i < switches[1] + halfSecond; ++i)
                        peak = std::max (peak, std::abs (channel[static_cast<size_t> (i)]));
                    loudest = std::max (loudest, peak);
                    EXPECT_LE (peak, 1.0e-4f);
                }
            }

    std::cout << "loudest sample after switching on into silence: " << juce::Decibels::gainToDecibels (loudest, -200.0f)
              << " dBFS" << std::endl;
}

// Switched off in a loud chord and on again in a quiet held note: the pedal comes in no louder than
// the level it settles at on that note. Every 20 ms stretch of the first 200 ms stays within 1.5 dB
// above the level a second later.
TEST (Switching, SwitchedOnIntoAQuietNoteItComesInNoLouderThanItSettles)
{
    constexpr int length = 18 * grid;
    const std::vector<int> switches { 4 * grid, 7 * grid };  // off in the chord, on in the quiet note

    Signal input (length, 0.0f);
    addChord (input, 0, 5 * grid, 0.5f);
    addNote (input, 5 * grid, length, 147.0, 0.05f);

    const int stretch = static_cast<int> (0.02 * sampleRate);
    const int first = static_cast<int> (0.2 * sampleRate);
    double worstDb = -100.0;

    for (const auto& voice : voices)
        for (const float mix : { 1.0f, 0.5f })
            for (const auto way : { Way::footswitch, Way::hostBypass })
                for (const int blockSize : { 64, 512, 8192 })
                {
                    SCOPED_TRACE (testing::Message() << "mode " << voice.mode << ", mix " << mix << ", " << describe (way)
                                                     << ", blocks of " << blockSize);
                    const auto out = play (input, voice, mix, way, blockSize, switches);

                    for (const auto& channel : out)
                    {
                        const auto settled = rms (channel, 14 * grid, 18 * grid);
                        ASSERT_GT (settled, 0.005);

                        double loudest = 0.0;
                        for (int from = switches[1]; from + stretch <= switches[1] + first; from += 32)
                            loudest = std::max (loudest, rms (channel, from, from + stretch));

                        const auto aboveDb = 20.0 * std::log10 (loudest / settled);
                        worstDb = std::max (worstDb, aboveDb);
                        EXPECT_LE (aboveDb, 1.5);
                    }
                }

    std::cout << "loudest 20 ms after switching on into a quiet note: " << worstDb << " dB above its settled level" << std::endl;
}
